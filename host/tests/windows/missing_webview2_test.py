"""pellora-sync.exe on a Windows without WebView2, under Wine and Xvfb.

Wine has no WebView2 runtime, so the application must say so: a message box that
names what is missing, the same line in its log file, and once the box is
closed a normal exit with a non-zero status. Without WebView2Loader.dll beside
the program the box names the DLL instead. The box is found on the X display and
closed with the keyboard, as a user would; a screenshot of each is kept.

    PELLORA_WINDOWS_BIN   the folder with pellora-sync.exe and WebView2Loader.dll
                          (default build-windows/bin)
    PELLORA_SCREENSHOTS   where the screenshots go (default build-windows/screenshots)
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
import harness  # noqa: E402
from harness import Display, wait_for  # noqa: E402

BIN = os.path.abspath(os.environ.get("PELLORA_WINDOWS_BIN", "build-windows/bin"))
SCREENSHOTS = os.path.abspath(os.environ.get("PELLORA_SCREENSHOTS", "build-windows/screenshots"))
# A prefix of its own, made with the display present: Wine's desktop process
# started by the headless tests has no X display to show windows on.
PREFIX = os.path.abspath(os.environ.get("PELLORA_WINDOW_WINEPREFIX", "build-windows/wine-prefix-window"))
EXIT_STATUS = 1  # kWindowUnavailableStatus


class MissingWebView2(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        harness.SCREENSHOTS = SCREENSHOTS
        cls.display = Display("1280x800")
        cls.addClassCleanup(cls.display.close)
        cls.env = {**os.environ, **cls.display.env(), "WINEPREFIX": PREFIX, "WINEDEBUG": "-all",
                   "WINEDLLOVERRIDES": "mscoree,mshtml=", "LC_ALL": "C.UTF-8"}
        if not os.path.exists(os.path.join(PREFIX, "system.reg")):
            subprocess.run(["wineboot", "--init"], env=cls.env, check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=cls.env, timeout=300)
        # The server and Wine's desktop stay up for the run, outside the tests' pipes.
        subprocess.run(["wineserver", "-p"], env=cls.env, check=True, timeout=60)
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=cls.env, timeout=60)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=cls.env, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log_text(self):
        """Everything in the application's log files of this prefix."""
        text = ""
        for path in sorted(glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Local",
                                                  "PelloraSync", "logs", "*"))):
            with open(path, encoding="utf-8", errors="replace") as log:
                text += log.read()
        return text

    def boxes(self):
        found = self.display.run("xdotool", "search", "--onlyvisible", "--name", "^Pellora Sync$", check=False)
        return found.split()

    def start_without(self, keep_loader, shot):
        folder = tempfile.mkdtemp(prefix="pellora-window-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(os.path.join(BIN, "pellora-sync.exe"), folder)
        if keep_loader:
            shutil.copy(os.path.join(BIN, "WebView2Loader.dll"), folder)
        log_before = len(self.log_text())
        app = subprocess.Popen(["wine", os.path.join(folder, "pellora-sync.exe")], env=self.env, cwd=folder,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(app.stderr.close)
        self.addCleanup(lambda: app.poll() is None and app.kill())
        box = wait_for("the message box", self.boxes, timeout=90)[0]
        time.sleep(1)  # let it paint
        self.display.screenshot(shot)
        # A modal box: the program waits for the user, and has written its line already.
        self.assertIsNone(app.poll(), "the program ended before the box was closed")
        line = self.log_text()[log_before:]
        self.display.run("xdotool", "windowfocus", "--sync", box, check=False)
        self.display.run("xdotool", "key", "--clearmodifiers", "Return")
        try:
            status = app.wait(60)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end once the box was closed")
        err = app.stderr.read().decode("utf-8", "replace")
        self.assertEqual(status, EXIT_STATUS, err)
        self.assertEqual(self.boxes(), [], "the box is still shown")
        return line, winpath(folder)

    def test_without_the_runtime_the_box_says_where_to_get_it(self):
        line, _ = self.start_without(True, "windows-no-webview2-runtime.png")
        self.assertIn("needs the Microsoft Edge WebView2 Runtime", line)
        self.assertIn("https://developer.microsoft.com/microsoft-edge/webview2/", line)
        self.assertNotIn("WebView2Loader.dll", line)

    def test_without_the_loader_the_box_names_the_dll(self):
        line, folder = self.start_without(False, "windows-no-webview2-loader.png")
        self.assertIn(f"WebView2Loader.dll is missing from its folder ({folder})", line)
        self.assertNotIn("Runtime", line)


def winpath(path):
    return subprocess.run(["winepath", "-w", path], env={**os.environ, "WINEPREFIX": PREFIX, "WINEDEBUG": "-all"},
                          capture_output=True, text=True, check=True).stdout.strip()


if __name__ == "__main__":
    unittest.main()
