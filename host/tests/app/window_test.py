"""The application under Xvfb: window, page, menu event, saved window state,
its icon and class, and a laptop-sized screen."""

import json
import os
import re
import time
import unittest

from harness import AppTestCase, wait_for


class WindowTest(AppTestCase):
    def test_window_opens_titled_and_at_least_the_minimum_size_and_draws_the_page(self):
        app = self.start()
        self.assertEqual(app.title(), "Pellora Sync")
        width, height, x, y = app.geometry()
        self.assertGreaterEqual(width, 1280)
        self.assertGreaterEqual(height, 800)
        app.wait_for_page()
        self.assertIn("Pellora", app.inspector.evaluate("document.body.innerText"))

        # The web view's area below the menu bar: an empty or unpainted web view is
        # one flat colour, a drawn page has text, icons and shades.
        def drawn():
            shot = self.display.screenshot("pellora-sync-window.png")
            return self.display.colours(shot, width, height - 60, x, y + 60) > 100
        wait_for("the page to be painted", drawn, 60, 1.0)

    def test_unknown_asset_paths_answer_the_page(self):
        app = self.start()
        app.wait_for_page()
        index = app.inspector.evaluate("fetch('/index.html').then(r => r.text())", await_promise=True)
        for path in ("/no/such/file.js", "/settings", "/assets/missing.css?x=1"):
            answer = app.inspector.evaluate(f"fetch('{path}').then(r => r.text())", await_promise=True)
            self.assertEqual(answer, index, path)
        self.assertIn('<div id="root">', index)

    def test_check_for_updates_sends_exactly_one_event_to_the_page(self):
        app = self.start()
        app.wait_for_page()
        wait_for("the page to listen", lambda: app.inspector.evaluate(
            "performance.now() > 2500"), 20)
        app.inspector.evaluate("""(() => {
            window.__seen = [];
            const receive = window.__PELLORA__.receive;
            window.__PELLORA__.receive = (m) => { window.__seen.push(JSON.parse(m)); return receive(m); };
            return true; })()""")
        app.keys("alt+h")
        self.display.screenshot("pellora-sync-help-menu.png")
        app.keys("Up", "Return")
        wait_for("the event", lambda: app.inspector.evaluate(
            "window.__seen.filter(m => m.kind === 'event').length") >= 1, 10)
        time.sleep(1.0)  # a second event, if any, would arrive by now
        events = app.inspector.evaluate("window.__seen.filter(m => m.kind === 'event')")
        self.assertEqual(events, [{"kind": "event", "event": "check-for-updates", "payload": None}])
        self.display.screenshot("pellora-sync-after-update-check.png")

    def test_saved_window_state_is_applied_at_the_next_start(self):
        app = self.start()
        app.wait_for_page()
        self.display.run("xdotool", "windowsize", "--sync", app.window, "1500", "950")
        self.display.run("xdotool", "windowmove", "--sync", app.window, "120", "70")
        time.sleep(1.0)
        self.assertEqual(app.close_window(), 0)
        state_file = os.path.join(self.home, ".config", "app.pellora.sync", ".window-state.json")
        with open(state_file) as saved:
            main = json.load(saved)["main"]
        self.assertEqual((main["width"], main["height"]), (1500, 950))
        self.assertEqual((main["maximized"], main["fullscreen"], main["visible"], main["decorated"]),
                         (False, False, True, True))

        again = self.start()
        width, height, x, y = again.geometry()
        self.assertEqual((width, height), (1500, 950))
        self.assertEqual((x, y), (main["x"], main["y"]))

    def test_window_carries_the_application_icon_in_every_size_and_names_its_class(self):
        app = self.start()
        icon = self.display.run("xprop", "-id", app.window, "-len", "10000000", "_NET_WM_ICON")
        self.assertIn("_NET_WM_ICON(CARDINAL)", icon)
        sizes = sorted(set(re.findall(r"Icon \((\d+) x (\d+)\)", icon)), key=lambda size: int(size[0]))
        self.assertEqual(sizes, [("32", "32"), ("128", "128"), ("256", "256")])
        wm_class = self.display.run("xprop", "-id", app.window, "WM_CLASS")
        # Instance name, then class (the product name).
        self.assertEqual(wm_class.strip(), 'WM_CLASS(STRING) = "app.pellora.sync", "PelloraSync"')
        desktop = os.path.join(os.path.dirname(os.environ.get("PELLORA_APP", "")), "..", "host",
                               "app.pellora.sync.desktop")
        with open(desktop) as entry:
            self.assertIn("StartupWMClass=app.pellora.sync\n", entry.read())

    def test_log_file_is_in_the_per_user_state_folder(self):
        app = self.start()
        app.wait_for_page()
        folder = os.path.join(self.home, ".local", "state", "pellora-sync")
        self.assertTrue(os.path.isfile(os.path.join(folder, "pellora-sync.log")), os.listdir(self.home))


class SmallScreenTest(AppTestCase):
    screen = "1366x768"

    def test_the_whole_window_is_on_a_1366_by_768_screen(self):
        app = self.start()
        app.wait_for_page()
        time.sleep(1.0)
        width, height, x, y = app.geometry()
        self.assertGreaterEqual(x, 0)
        self.assertGreaterEqual(y, 0)
        self.assertLessEqual(x + width, 1366)
        self.assertLessEqual(y + height, 768)
        self.assertEqual((width, height), (1280, 768))
        hints = self.display.run("xprop", "-id", app.window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 1280 by 768", hints)
        self.display.screenshot("pellora-sync-small-screen.png")


if __name__ == "__main__":
    unittest.main()
