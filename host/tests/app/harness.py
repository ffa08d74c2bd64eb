"""Runs the real pellora-sync executable under Xvfb for the application tests.

The page is driven through the web view's own remote-inspection facility
(WebKitGTK's WEBKIT_INSPECTOR_HTTP_SERVER, loopback only), so the application
carries no test hook of its own. Keys reach the window through xdotool.
"""

import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.request

APP = os.environ.get("PELLORA_APP", "")
SCREENSHOTS = os.environ.get("PELLORA_SCREENSHOTS", tempfile.gettempdir())


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(what, check, timeout=30.0, interval=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Display:
    """A private X server."""

    def __init__(self, size="1920x1080"):
        # Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.name = f":{number}"
        wait_for("the X server", lambda: self.run("xdotool", "getdisplaygeometry", check=False).strip(), 15)

    def env(self):
        return {"DISPLAY": self.name}

    def run(self, *args, check=True):
        result = subprocess.run(list(args), env={**os.environ, **self.env()}, capture_output=True, text=True,
                                timeout=30)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} failed: {result.stderr}")
        return result.stdout

    def screenshot(self, name):
        path = os.path.join(SCREENSHOTS, name)
        self.run("import", "-window", "root", path)
        return path

    def colours(self, path, width, height, x, y):
        """How many distinct colours the given area of a screenshot has."""
        return int(subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "-format", "%k", "info:"],
                                  capture_output=True, text=True, check=True).stdout.strip())

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class WebSocket:
    """Just enough of RFC 6455 for the inspector: text frames, client masking."""

    def __init__(self, host, port, path):
        self.sock = socket.create_connection((host, port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise AssertionError("inspector closed the connection during the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise AssertionError(f"inspector refused the socket: {head!r}")

    def _read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise AssertionError("inspector closed the connection")
            data += chunk
        return data

    def send(self, text):
        payload = text.encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise AssertionError("inspector closed the socket")
            if opcode in (0x9, 0xA):
                continue
            message += payload
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


class Inspector:
    """Evaluates script in the application's page through WebKit's remote inspector."""

    def __init__(self, port):
        self.port = port
        self.next_id = 0
        listing = wait_for("an inspectable page", self._page_target, 30)
        self.ws = WebSocket("127.0.0.1", port, listing)
        # The page socket speaks to targets; the page's own target is announced first.
        self.target = None
        while self.target is None:
            self._note_target(json.loads(self.ws.receive()))

    def _note_target(self, message):
        if message.get("method") == "Target.targetCreated":
            info = message["params"]["targetInfo"]
            if info.get("type") == "page":
                self.target = info["targetId"]

    def _page_target(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=5) as answer:
                page = answer.read().decode()
        except OSError:
            return None
        found = re.search(r"(/socket/[^'\"\s]+)", page)
        return found.group(1) if found else None

    def _call(self, method, params):
        self.next_id += 1
        request_id = self.next_id
        inner = json.dumps({"id": request_id, "method": method, "params": params})
        self.ws.send(json.dumps({"id": request_id, "method": "Target.sendMessageToTarget",
                                 "params": {"targetId": self.target, "message": inner}}))
        while True:
            message = json.loads(self.ws.receive())
            self._note_target(message)
            if message.get("id") == request_id and "error" in message:
                raise AssertionError(f"{method} failed: {message['error']}")
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            answer = json.loads(message["params"]["message"])
            if answer.get("id") == request_id:
                if "error" in answer:
                    raise AssertionError(f"{method} failed: {answer['error']}")
                return answer.get("result", {})

    def evaluate(self, expression, await_promise=False):
        """The JSON value of `expression` in the page (of the promise's outcome with await_promise)."""
        if await_promise:
            promise = self._call("Runtime.evaluate", {"expression": f"({expression}).then(v => JSON.stringify(v))"})
            result = self._call("Runtime.awaitPromise", {"promiseObjectId": promise["result"]["objectId"],
                                                         "returnByValue": True})
        else:
            result = self._call("Runtime.evaluate", {"expression": f"JSON.stringify({expression})",
                                                     "returnByValue": True})
        if result.get("wasThrown"):
            raise AssertionError(f"page script failed: {result}")
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def close(self):
        self.ws.close()


class App:
    """One run of the application on a display, with its own home folder."""

    def __init__(self, display, home, extra_env=None, wrapper=()):
        self.display = display
        self.home = home
        self.inspector_port = free_port()
        env = {**os.environ, **display.env(), "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{self.inspector_port}",
               "GTK_A11Y": "none", "NO_AT_BRIDGE": "1", "LIBGL_ALWAYS_SOFTWARE": "1"}
        env.update(extra_env or {})
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([*wrapper, APP], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = wait_for("the window", self._find_window, 60)
        self._inspector = None

    def _find_window(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the application ended early:\n{self.output()}")
        ids = self.display.run("xdotool", "search", "--onlyvisible", "--name", "^Pellora Sync$", check=False).split()
        return ids[0] if ids else None

    def geometry(self):
        info = self.display.run("xwininfo", "-id", self.window)
        width = int(re.search(r"Width: (\d+)", info).group(1))
        height = int(re.search(r"Height: (\d+)", info).group(1))
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return width, height, x, y

    def title(self):
        return self.display.run("xdotool", "getwindowname", self.window).strip()

    def keys(self, *keys):
        self.display.run("xdotool", "windowfocus", "--sync", self.window)
        for key in keys:
            self.display.run("xdotool", "key", "--clearmodifiers", key)
            time.sleep(0.3)

    @property
    def inspector(self):
        if self._inspector is None:
            self._inspector = Inspector(self.inspector_port)
        return self._inspector

    def wait_for_page(self):
        """Waits until the page has defined its receiver and drawn its content."""
        wait_for("the page", lambda: self.inspector.evaluate(
            "!!window.__PELLORA__ && document.readyState === 'complete' && "
            "document.body.innerText.length > 0"), 60)

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def close_window(self):
        """Closes the window the way a user does (Ctrl+W) and waits for the process to end."""
        if self._inspector:
            self._inspector.close()
            self._inspector = None
        self.keys("ctrl+w")
        return self.process.wait(30)

    def kill(self):
        if self._inspector:
            self._inspector.close()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.log.close()


class AppTestCase(unittest.TestCase):
    """Skips when the executable or the X tools are missing."""

    screen = "1920x1080"

    def setUp(self):
        if not APP or not os.access(APP, os.X_OK):
            self.skipTest("PELLORA_APP does not name the built application")
        for tool in ("Xvfb", "xdotool", "xwininfo", "xprop", "import", "convert"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed")
        self.display = Display(self.screen)
        self.addCleanup(self.display.close)
        self.home = tempfile.mkdtemp(prefix="pellora-app-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start(self, **kwargs):
        app = App(self.display, self.home, **kwargs)
        self.addCleanup(app.kill)
        return app
