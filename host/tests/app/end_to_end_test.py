"""The whole application end to end: the real page in the real window hands a
folder to the host, and the sharing server then answers /files for that folder
on a private address inside a network namespace this test makes.

The namespace holds one veth pair (both ends inside it) with a private address
and a default route, so the application finds a private LAN address without
touching the machine's own network. The application, the page driver and the
HTTP client all run inside the namespace: this file re-runs itself there.
"""

import json
import os
import subprocess
import sys
import time
import unittest
import urllib.request

from harness import App, AppTestCase, wait_for

ADDRESS = "10.213.7.2"
PORT = 41324


def ip(*args, check=True):
    return subprocess.run(["ip", *args], capture_output=True, text=True, check=check)


class NetworkNamespace:
    def __init__(self):
        self.name = f"pellora-e2e-{os.getpid()}"
        ip("netns", "add", self.name)
        inside = ["-n", self.name]
        ip(*inside, "link", "add", "pe0", "type", "veth", "peer", "name", "pe1")
        ip(*inside, "addr", "add", f"{ADDRESS}/24", "dev", "pe0")
        for link in ("lo", "pe0", "pe1"):
            ip(*inside, "link", "set", link, "up")
        ip(*inside, "route", "add", "default", "via", "10.213.7.1", "dev", "pe0")

    def close(self):
        ip("netns", "delete", self.name, check=False)


def namespaces_available():
    if os.geteuid() != 0:
        return "network namespaces need root (CI runs as root)"
    probe = ip("netns", "add", f"pellora-probe-{os.getpid()}", check=False)
    if probe.returncode != 0:
        return f"network namespaces are unavailable: {probe.stderr.strip()}"
    ip("netns", "delete", f"pellora-probe-{os.getpid()}", check=False)
    return None


def make_library(root):
    files = {"Rock/Band/01 Song.mp3": b"a" * 1000, "Jazz/take.flac": b"b" * 2000, "Rock/Band/cover.jpg": b"c" * 10,
             "notes.txt": b"not music", ".hidden/x.mp3": b"hidden"}
    for relative, body in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
        with open(os.path.join(root, relative), "wb") as out:
            out.write(body)
    os.utime(os.path.join(root, "Jazz/take.flac"), (1_700_000_000, 1_700_000_000))
    return ["Jazz/take.flac", "Rock/Band/01 Song.mp3", "Rock/Band/cover.jpg"]


class EndToEndTest(AppTestCase):
    def setUp(self):
        why_not = namespaces_available()
        if why_not:
            self.skipTest(why_not)
        super().setUp()
        self.namespace = NetworkNamespace()
        self.addCleanup(self.namespace.close)

    def test_page_hands_a_folder_over_and_the_phone_lists_it_on_the_private_address(self):
        library = os.path.join(self.home, "Music")
        expected = make_library(library)
        inside = subprocess.run(
            ["ip", "netns", "exec", self.namespace.name, sys.executable, __file__, "--inside", self.display.name,
             self.home, library, json.dumps(expected)],
            capture_output=True, text=True, timeout=240)
        sys.stderr.write(inside.stderr)
        self.assertEqual(inside.returncode, 0, inside.stdout + inside.stderr)


def run_inside(display_name, home, library, expected):
    """The part that runs inside the namespace."""

    class SharedDisplay:  # the X server runs outside; its socket file is reachable from here
        name = display_name

        def env(self):
            return {"DISPLAY": display_name}

        def run(self, *args, check=True):
            result = subprocess.run(list(args), env={**os.environ, "DISPLAY": display_name}, capture_output=True,
                                    text=True, timeout=30)
            if check and result.returncode != 0:
                raise AssertionError(f"{args} failed: {result.stderr}")
            return result.stdout

    display = SharedDisplay()
    app = App(display, home)
    try:
        app.wait_for_page()
        # The page's own storage names the folder, as after the user picked it; on
        # reload the page restores it and hands it to the host by itself.
        app.inspector.evaluate(f"localStorage.setItem('path', {json.dumps(json.dumps(library))})")
        app.inspector.evaluate("location.reload()")
        app.inspector.close()
        app._inspector = None

        def files():
            try:
                with urllib.request.urlopen(f"http://{ADDRESS}:{PORT}/files", timeout=5) as answer:
                    return json.loads(answer.read())
            except OSError:
                return None

        listed = wait_for("the sharing server on the private address", files, 60, 0.5)
        assert [entry["path"] for entry in listed] == expected, listed
        take = next(entry for entry in listed if entry["path"] == "Jazz/take.flac")
        assert take == {"path": "Jazz/take.flac", "size": 2000, "last_modified": 1_700_000_000_000}, take
        app.wait_for_page()
        wait_for("the page to show the address", lambda: ADDRESS in app.inspector.evaluate("document.body.innerText"),
                 30)
        time.sleep(1.0)
        shot = subprocess.run(["import", "-window", "root",
                               os.path.join(os.environ.get("PELLORA_SCREENSHOTS", "/tmp"),
                                            "pellora-sync-end-to-end.png")],
                              env={**os.environ, "DISPLAY": display_name}, capture_output=True)
        assert shot.returncode == 0, shot.stderr
        assert "error shutting down old server: true" in app.output(), app.output()
    finally:
        app.kill()
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        sys.exit(run_inside(sys.argv[2], sys.argv[3], sys.argv[4], json.loads(sys.argv[5])))
    unittest.main()
