"""The per-user archive as a user meets it: unpacked, installed by its install.sh
into a fresh home (no root), and the installed application started under Xvfb
from the menu entry's command. PELLORA_ARCHIVE names the archive
(scripts/check-packages.sh runs this after scripts/package.sh).
"""

import os
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import harness
from harness import AppTestCase

ARCHIVE = os.environ.get("PELLORA_ARCHIVE", "")


class PerUserArchiveTest(AppTestCase):
    def setUp(self):
        if not os.path.isfile(ARCHIVE):
            raise AssertionError("PELLORA_ARCHIVE does not name the per-user archive")
        # AppTestCase wants an executable to exist before it makes the display and home.
        self.unpacked = tempfile.mkdtemp(prefix="pellora-archive-")
        self.addCleanup(shutil.rmtree, self.unpacked, True)
        with tarfile.open(ARCHIVE) as archive:
            archive.extractall(self.unpacked, filter="data")
        (top,) = os.listdir(self.unpacked)
        self.top = os.path.join(self.unpacked, top)
        harness.APP = os.path.join(self.top, "bin", "pellora-sync")
        super().setUp()

    def test_installs_into_the_home_and_the_menu_entry_starts_the_window(self):
        env = {**os.environ, "HOME": self.home, "XDG_DATA_HOME": ""}
        subprocess.run([os.path.join(self.top, "install.sh")], env=env, check=True, capture_output=True)
        local = os.path.join(self.home, ".local")
        for installed in ("bin/pellora-sync", "bin/pellora-sync-serve",
                          "share/applications/app.pellora.sync.desktop",
                          "share/metainfo/app.pellora.sync.metainfo.xml",
                          "share/icons/hicolor/128x128/apps/pellora-sync.png",
                          "share/icons/hicolor/scalable/apps/pellora-sync.svg",
                          "share/man/man1/pellora-sync-serve.1.gz"):
            self.assertTrue(os.path.isfile(os.path.join(local, installed)), installed)
        with open(os.path.join(local, "share/applications/app.pellora.sync.desktop")) as entry:
            command = next(line for line in entry.read().splitlines() if line.startswith("Exec="))
        harness.APP = shlex.split(command[len("Exec="):])[0]
        self.assertEqual(harness.APP, os.path.join(local, "bin/pellora-sync"))

        app = self.start()
        app.wait_for_page()
        self.assertEqual(app.title(), "Pellora Sync")
        self.assertEqual(app.close_window(), 0)

        subprocess.run([os.path.join(self.top, "install.sh"), "--uninstall"], env=env, check=True,
                       capture_output=True)
        self.assertFalse(os.path.exists(os.path.join(local, "bin/pellora-sync")))
        self.assertFalse(os.path.exists(os.path.join(local, "share/applications/app.pellora.sync.desktop")))


if __name__ == "__main__":
    unittest.main()
