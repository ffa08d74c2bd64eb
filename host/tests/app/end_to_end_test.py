"""The whole application end to end: the real page in the real window hands a
folder to the host, and the sharing server then answers /files for that folder
on a private address inside a network namespace this test makes. When the
namespace's default route moves to another address, sharing and the page follow.

The namespace holds one veth pair (both ends inside it) with a private address
and a default route, so the application finds a private LAN address without
touching the machine's own network. The application, the page driver and the
HTTP client all run inside the namespace: this file re-runs itself there.
"""

import json
import os
import re
import socket
import subprocess
import sys
import time
import unittest

from harness import App, AppTestCase, Display, wait_for

ADDRESS = "10.213.7.2"
NEW_ADDRESS = "10.213.8.2"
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


def walk_order(paths):
    """The order of /files: depth first, names in byte order."""
    return sorted(paths, key=lambda path: [name.encode() for name in path.split("/")])


# Artists and albums as a user's library has them; sizes are real, contents sparse.
REALISTIC_ALBUMS = {
    "Aurora Vale/Northern Lights (2019)": ["01 Dawn Over Tromsø.flac", "02 Polar Drift.flac", "03 Snowfield.flac",
                                           "04 The Long Night.flac", "05 Borealis.flac"],
    "Aurora Vale/Salt and Iron (2022)": ["01 Harbour Lights.flac", "02 Iron Tide.flac", "03 Brine.flac"],
    "Kestrel Lane/Paper Boats (2021)": ["01 Paper Boats.mp3", "02 Rooftops.mp3", "03 Late Trains.mp3",
                                        "04 Small Hours.mp3"],
    "Marlowe Quartet/Live at the Harbour (2018)": ["01 Opening.flac", "02 Blue Pier.flac",
                                                  "03 Long Improvisation.flac", "04 Closing.flac"],
    "Odile Fontaine/Chansons du Soir (2016)": ["01 Le Quai.ogg", "02 Minuit.ogg", "03 La Pluie.ogg"],
    "The Quiet Engines/Static Bloom (2023)": ["01 Static Bloom.m4a", "02 Wires.m4a", "03 Afterglow.m4a",
                                             "04 Signal Lost.m4a"],
}
BIG_TRACK = "Marlowe Quartet/Live at the Harbour (2018)/03 Long Improvisation.flac"
BIG_TRACK_SIZE = 96 * 1024 * 1024


def make_realistic_library(root):
    paths = []
    for number, (album, tracks) in enumerate(REALISTIC_ALBUMS.items()):
        for index, track in enumerate(tracks):
            relative = f"{album}/{track}"
            size = BIG_TRACK_SIZE if relative == BIG_TRACK else 3_000_000 + 1_370_000 * ((index * 7 + number) % 11)
            paths.append((relative, size))
        paths.append((f"{album}/cover.jpg", 180_000 + 20_000 * number))
    for number, (relative, size) in enumerate(paths):
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.truncate(size)
        # Added to the library over the years, as a real one is.
        added = 1_500_000_000 + 2_600_000 * number
        os.utime(path, (added, added))
    return walk_order([relative for relative, _ in paths])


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

    def run_inside_namespace(self, scenario, library_maker=make_library):
        library = os.path.join(self.home, "Music")
        expected = library_maker(library)
        inside = subprocess.run(
            ["ip", "netns", "exec", self.namespace.name, sys.executable, __file__, "--inside", scenario,
             self.display.name, self.home, library, json.dumps(expected)],
            capture_output=True, text=True, timeout=240)
        sys.stderr.write(inside.stderr)
        self.assertEqual(inside.returncode, 0, inside.stdout + inside.stderr)

    def test_page_hands_a_folder_over_and_the_phone_lists_it_on_the_private_address(self):
        self.run_inside_namespace("hand-over")

    def test_sharing_and_the_page_follow_a_new_network_address(self):
        self.run_inside_namespace("address-change")

    def test_the_activity_card_follows_a_slow_download(self):
        self.run_inside_namespace("sync-progress", make_realistic_library)


class SharedDisplay:
    """The X server runs outside the namespace; its socket file is reachable from inside."""

    colours = Display.colours

    def __init__(self, name):
        self.name = name

    def env(self):
        return {"DISPLAY": self.name}

    def run(self, *args, check=True):
        result = subprocess.run(list(args), env={**os.environ, "DISPLAY": self.name}, capture_output=True,
                                text=True, timeout=30)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} failed: {result.stderr}")
        return result.stdout


def files_on(address):
    """What the phone app's listing request answers on `address`, as curl sees it (None: no answer)."""
    answer = subprocess.run(["curl", "-sS", "--fail", "--max-time", "5", f"http://{address}:{PORT}/files"],
                            capture_output=True, text=True)
    return json.loads(answer.stdout) if answer.returncode == 0 else None


def refused_on(address):
    with socket.socket() as probe:
        probe.settimeout(5)
        try:
            probe.connect((address, PORT))
        except ConnectionRefusedError:
            return True
    return False


def screenshot_path(name):
    return os.path.join(os.environ.get("PELLORA_SCREENSHOTS", "/tmp"), name)


def brightness(path):
    return float(subprocess.run(["convert", path, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                                capture_output=True, text=True, check=True).stdout)


def window_screenshot(display, app, name, painted):
    """The window alone, at its real size as the README shows it, once
    `painted(brightness)` holds for it. The web view paints a while after the page
    changed, and an idle one under Xvfb may be captured blank: the shot is taken again
    until it shows the page."""
    path = screenshot_path(name)

    def shot():
        display.run("import", "-window", app.window, path)
        return painted(brightness(path)) and display.colours(path, 1280, 700, 0, 60) > 100
    wait_for(f"the window to be painted for {name}", shot, 60, 1.0)
    time.sleep(1.5)  # the theme's colour transitions end
    wait_for(f"the window to be painted for {name} once settled", shot, 60, 0.5)
    display.run("convert", path, "-strip", path)
    return path


def hand_folder_over(app, library, expected, stored=None):
    """The page's own storage names the folder (and whatever else `stored` holds), as
    after the user picked it; on reload the page restores it and hands it to the host
    by itself."""
    app.wait_for_page()
    for key, value in {"path": library, **(stored or {})}.items():
        app.inspector.evaluate(f"localStorage.setItem({json.dumps(key)}, {json.dumps(json.dumps(value))})")
    app.inspector.evaluate("location.reload()")
    app.inspector.close()
    app._inspector = None
    listed = wait_for("the sharing server on the private address", lambda: files_on(ADDRESS), 60, 0.5)
    assert [entry["path"] for entry in listed] == expected, listed
    app.wait_for_page()
    wait_for("the page to show the address", lambda: ADDRESS in app.inspector.evaluate("document.body.innerText"), 30)
    return listed


def choose_theme(app, label):
    app.inspector.evaluate(f"[...document.querySelectorAll('button')].find(b => b.textContent.trim() === "
                           f"{json.dumps(label)}).click()")


def hand_over(display, app, library, expected):
    listed = hand_folder_over(app, library, expected)
    take = next(entry for entry in listed if entry["path"] == "Jazz/take.flac")
    assert take == {"path": "Jazz/take.flac", "size": 2000, "last_modified": 1_700_000_000_000}, take
    wait_for("the library tree", lambda: "Jazz" in app.inspector.evaluate("document.body.innerText"), 30)
    for theme, painted in (("Dark", lambda level: level < 0.3), ("Light", lambda level: level > 0.7)):
        choose_theme(app, theme)
        window_screenshot(display, app, f"hand-over-{theme.lower()}.png", painted)
    assert "error shutting down old server: true" in app.output(), app.output()


def address_change(display, app, library, expected):
    hand_folder_over(app, library, expected)
    # Another network: a second address on the link, and the default route through it.
    # The old address stays on the link, so a server still listening there would answer.
    subprocess.run(["ip", "addr", "add", f"{NEW_ADDRESS}/24", "dev", "pe0"], check=True)
    subprocess.run(["ip", "route", "replace", "default", "via", "10.213.8.1", "dev", "pe0", "src", NEW_ADDRESS],
                   check=True)
    wait_for("the page to show the new address",
             lambda: NEW_ADDRESS in app.inspector.evaluate("document.body.innerText"), 30)
    listed = wait_for("the sharing server on the new address", lambda: files_on(NEW_ADDRESS), 30, 0.5)
    assert [entry["path"] for entry in listed] == expected, listed
    # The Activity card still names the test's own client by the old address; the
    # Connection section must not.
    connection = app.inspector.evaluate(
        "[...document.querySelectorAll('section')].find(s => s.querySelector('h2')?.textContent === 'Connection')"
        ".innerText")
    assert NEW_ADDRESS in connection and ADDRESS not in connection, connection
    assert refused_on(ADDRESS), "something still answers on the old address"
    line = f"private LAN address changed: {ADDRESS} -> {NEW_ADDRESS}"
    assert line in app.output(), app.output()
    log_file = os.path.join(app.home, ".local", "state", "pellora-sync", "pellora-sync.log")
    with open(log_file) as log:
        logged = log.read()
    assert f"info pellora_sync::host: {line}" in logged, logged
    assert "info pellora_sync::host: error shutting down old server: true" in logged, logged

    # No address at all: the card says so, and nothing listens any more.
    subprocess.run(["ip", "route", "del", "default"], check=True)
    wait_for("the page to show that there is no address",
             lambda: "Private LAN unavailable" in app.inspector.evaluate("document.body.innerText"), 30)
    wait_for("the server on the new address to stop", lambda: refused_on(NEW_ADDRESS), 30, 0.5)
    window_screenshot(display, app, "pellora-sync-no-address.png", lambda level: True)


def side_panel_parts_out_of_view(app):
    """The side panel's parts the user needs during a sync that lie, wholly or in part, outside
    the window's page area; [] when all are in view without scrolling."""
    return app.inspector.evaluate("""(() => {
      const panel = document.querySelector('aside');
      const parts = {
        'Copy Hostname': panel.querySelector('[aria-label="Copy Hostname"]')?.closest('.pl-card'),
        'Copy IP Address': panel.querySelector('[aria-label="Copy IP Address"]')?.closest('.pl-card'),
        'Activity': panel.querySelector('[aria-labelledby=activity-heading]'),
        'Next step': panel.querySelector('[aria-label="Next step"]'),
      };
      const out = Object.entries(parts).filter(([, part]) => {
        if (!part) return true;
        const box = part.getBoundingClientRect();
        return box.top < 0 || box.bottom > innerHeight;
      }).map(([name]) => name);
      return panel.scrollTop > 0 || panel.scrollHeight > panel.clientHeight ? [...out, 'the panel scrolls'] : out;
    })()""")


def first_run(display, app):
    """The page before any folder is chosen: the library shows the way to one. The light
    picture of the README (docs/console-light.png)."""
    app.wait_for_page()
    wait_for("the page to show the address", lambda: ADDRESS in app.inspector.evaluate("document.body.innerText"), 30)
    text = app.inspector.evaluate("document.querySelector('main').innerText")
    assert "Choose your music folder" in text and "Select a source folder" in text, text
    assert "Indexing your library..." not in text, text
    choose_theme(app, "Light")
    window_screenshot(display, app, "console-light.png", lambda level: level > 0.7)


def activity_bars(app):
    """The activity section's progress bars: {label: value}."""
    return app.inspector.evaluate(
        "Object.fromEntries([...document.querySelectorAll('[aria-labelledby=activity-heading] [role=progressbar]')]"
        ".map(bar => [bar.getAttribute('aria-label'), Number(bar.getAttribute('aria-valuenow'))]))")


def sync_progress(display, app, library, expected):
    """A phone lists the library, fetches a few files and then one long track slowly;
    the activity card follows the download as it goes. The library is a user's:
    artists and albums, two of them open, one album and a track selected. The
    dark picture is the README's (docs/console-dark.png); before it, the first run gives
    the light one."""
    selection = ["Aurora Vale/Northern Lights (2019)/", "Kestrel Lane/Paper Boats (2021)/02 Rooftops.mp3",
                 "Marlowe Quartet/"]
    stored = {"expanded-nodes": ["Aurora Vale/", "Aurora Vale/Northern Lights (2019)/", "Kestrel Lane/",
                                 "Kestrel Lane/Paper Boats (2021)/"],
              "presets": {"presets": [{"name": "Default", "selectedNodes": selection}], "currentPresetName": "Default"}}
    # The phone sees the selection only.
    expected = [path for path in expected if any(path.startswith(node) for node in selection)]
    first_run(display, app)
    hand_folder_over(app, library, expected, stored)
    wait_for("the library tree", lambda: "Polar Drift" in app.inspector.evaluate("document.body.innerText"), 30)
    base = f"http://{ADDRESS}:{PORT}"
    for target in ("/files", "/file-by-path?path=Marlowe%20Quartet/Live%20at%20the%20Harbour%20(2018)/01%20Opening.flac",
                   "/file/Marlowe%20Quartet/Live%20at%20the%20Harbour%20(2018)/02%20Blue%20Pier.flac"):
        subprocess.run(["curl", "-sS", "--fail", "--max-time", "30", "-o", os.devnull, base + target], check=True)
    download = subprocess.Popen(["curl", "-sS", "--limit-rate", "2M", "--max-time", "120", "-o", os.devnull,
                                 base + "/file-by-path?path=" + BIG_TRACK.replace(" ", "%20")])
    try:
        label = "Downloading 03 Long Improvisation.flac"
        wait_for("the download's progress bar", lambda: label in activity_bars(app), 30, 0.5)
        first = activity_bars(app)[label]
        text = app.inspector.evaluate("document.body.innerText")
        assert f"2 of {len(expected)} files" in text, text
        wait_for("the progress bar to move on", lambda: activity_bars(app).get(label, -1) > first, 30, 0.5)
        later = activity_bars(app)[label]
        assert first < later < 100, (first, later)
        assert activity_bars(app)["Sync progress"] > 0
        # At the window's first and smallest size the address and the sync are in view together.
        assert app.geometry()[:2] == (1280, 800), app.geometry()
        assert side_panel_parts_out_of_view(app) == [], side_panel_parts_out_of_view(app)
        for theme, painted, name in (("Light", lambda level: level > 0.6, "sync-light.png"),
                                     ("Dark", lambda level: level < 0.3, "console-dark.png")):
            choose_theme(app, theme)
            # Bytes leave in bursts as the socket drains: a picture shows a moment with a speed.
            wait_for("a speed", lambda: re.search(r"\b[1-9][\d.]* [kM]B/s", app.inspector.evaluate(
                "document.body.innerText")), 30, 0.2)
            window_screenshot(display, app, name, painted)
        assert label in activity_bars(app), "the download ended before the pictures were taken"
    finally:
        download.kill()
        download.wait(10)
    log_file = os.path.join(app.home, ".local", "state", "pellora-sync", "pellora-sync.log")
    with open(log_file) as log:
        logged = log.read()
    assert "info pellora_sync::host: Pellora Sync 3.11.0 started on Linux " in logged, logged
    assert f"info pellora_sync::host: private LAN address: {ADDRESS}" in logged, logged
    assert app.close_window() == 0
    with open(log_file) as log:
        assert "info pellora_sync::host: Pellora Sync stopped" in log.read()


SCENARIOS = {"hand-over": hand_over, "address-change": address_change, "sync-progress": sync_progress}


def run_inside(scenario, display_name, home, library, expected):
    """The part that runs inside the namespace."""
    display = SharedDisplay(display_name)
    app = App(display, home)
    try:
        SCENARIOS[scenario](display, app, library, expected)
    finally:
        app.kill()
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        sys.exit(run_inside(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], json.loads(sys.argv[6])))
    unittest.main()
