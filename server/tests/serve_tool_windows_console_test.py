#!/usr/bin/env python3
"""pellora-sync-serve.exe under Wine, as people meet it in a console window.

Wine gives a program a real console (code page 437, as cmd has by default) when
it is started on a terminal: the tool runs on a pseudo-terminal here, and what
the console shows arrives as UTF-8 on the terminal's other end. Checked: names
with accents show right in the console and stay UTF-8 when redirected, Ctrl+C
typed into the console stops the server gracefully, and a second copy on a
taken port says who holds it.

    serve_tool_windows_console_test.py WINE PELLORA-SYNC-SERVE.EXE
"""

import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

WINE = ""
EXE = ""
TRACK = "Música/01 canción.mp3"


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], check=True, capture_output=True, text=True).stdout.strip()


class OnTerminal:
    """The program on a pseudo-terminal, so Wine makes it a console."""

    def __init__(self, *args):
        self.pid, self.terminal = pty.fork()
        if self.pid == 0:
            # Wide enough that no line of the test wraps.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
            os.execvp(WINE, [WINE, EXE, *args])
        self.shown = b""
        self.exit_code = None

    def read_until(self, wanted, limit):
        """Reads what the console shows until `wanted` (a regex) appears or `limit` seconds passed."""
        until = time.monotonic() + limit
        while time.monotonic() < until:
            if re.search(wanted, self.text()):
                return True
            ready, _, _ = select.select([self.terminal], [], [], 0.1)
            if ready:
                try:
                    self.shown += os.read(self.terminal, 65536)
                except OSError:  # the program ended and the terminal closed
                    break
        return bool(re.search(wanted, self.text()))

    def text(self):
        """What the console shows, without the terminal's control sequences (Wine
        draws some blanks as cursor moves)."""
        text = self.shown.decode("utf-8", "replace")
        text = re.sub(r"\x1b\[(\d*)C", lambda move: " " * int(move.group(1) or 1), text)
        return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)

    def type(self, keys):
        os.write(self.terminal, keys)

    def wait(self, limit):
        until = time.monotonic() + limit
        while time.monotonic() < until:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.exit_code = os.waitstatus_to_exitcode(status)
                return self.exit_code
            self.read_until(r"(?!)", 0.1)
        return None

    def close(self):
        if self.exit_code is None:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.terminal)


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.library = os.path.join(self.work, "Biblioteca")
        os.makedirs(os.path.join(self.library, "Música"))
        with open(os.path.join(self.library, TRACK), "wb") as track:
            track.write(b"x" * 1000)
        # Listed under this name, but no query by it reaches the file: the tool
        # says so in a line that carries the name.
        with open(os.path.join(self.library, 'Música/canción "uno".mp3'), "wb") as track:
            track.write(b"x")
        self.folder = windows_path(self.library)

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_names_show_right_in_the_console_and_stay_utf8_when_redirected(self):
        console = OnTerminal("--list", self.folder)
        try:
            self.assertEqual(console.wait(60), 0, console.text())
            shown = console.text()
        finally:
            console.close()
        self.assertIn('"path":"' + TRACK + '"', shown)
        self.assertRegex(shown, r'canción \\?"uno\\?"\.mp3.*leaving it out')
        # UTF-8 bytes decoded with the console's code page would show other letters.
        self.assertNotRegex(shown, "[├┬║│Ã]")

        redirected = subprocess.run([WINE, EXE, "--list", self.folder], capture_output=True, timeout=60)
        self.assertEqual(redirected.returncode, 0, redirected.stderr)
        self.assertIn(('"path":"' + TRACK + '"').encode(), redirected.stdout)
        self.assertRegex(redirected.stderr.decode(), r'canción \\?"uno\\?"\.mp3.*leaving it out')

    def test_ctrl_c_in_the_console_stops_the_server_gracefully(self):
        console = OnTerminal("--bind", "127.0.0.1:0", self.folder)
        try:
            self.assertTrue(console.read_until(r"listening on 127\.0\.0\.1:\d+", 60), console.text())
            console.type(b"\x03")
            self.assertEqual(console.wait(20), 0, console.text())
        finally:
            console.close()

    def test_a_second_copy_on_a_taken_port_names_the_holder(self):
        first = subprocess.Popen([WINE, EXE, "--bind", "127.0.0.1:0", self.folder], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        try:
            line = first.stdout.readline().decode().strip()
            address = re.fullmatch(r"listening on (127\.0\.0\.1:\d+)", line)
            self.assertIsNotNone(address, line)
            started = time.monotonic()
            try:
                second = subprocess.run([WINE, EXE, "--bind", address.group(1), self.folder], capture_output=True,
                                        timeout=60)
            except subprocess.TimeoutExpired as late:
                self.fail(f"the second copy did not end: {late.stdout} {late.stderr}")
            self.assertEqual(second.returncode, 1)
            self.assertGreater(time.monotonic() - started, 9)
            last = second.stderr.decode().strip().splitlines()[-1]
            # Wine's TCP table names no process; Windows names the first copy.
            self.assertRegex(last, r"^Could not start local sharing on " + re.escape(address.group(1)) +
                             r" \(port in use by (another program|pellora-sync-serve\.exe, process \d+)\)$")
        finally:
            first.kill()
            first.wait()
            first.stdout.close()


if __name__ == "__main__":
    WINE, EXE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
