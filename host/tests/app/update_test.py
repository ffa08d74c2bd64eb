"""Self-update end to end: a copy of the application, built with its update
endpoint on this machine's loopback and a test release key, is installed for the
user by the per-user archive's install.sh. scripts/release.sh signs a newer build
and writes the manifest, which a local HTTPS server (whose authority the copy
trusts through SSL_CERT_FILE) serves. The user accepts; the copy downloads the
build, checks its minisign signature, replaces its own executable and relaunches
as the new version.
"""

import base64
import http.server
import json
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import unittest

import harness
from harness import AppTestCase, wait_for

PORT = 41399  # the port of the endpoint the test copy was built with
KEY = os.environ.get("PELLORA_UPDATE_KEY", "")
NEW_BUILD = os.environ.get("PELLORA_UPDATE_NEW_BUILD", "")
REPOSITORY = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
NEW_VERSION = "3.12.0"


def make_certificates(folder):
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-subj", "/CN=Pellora Update Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=keyCertSign", "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-days", "2", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-extfile", "server.ext", "-out", "server.pem")
    return os.path.join(folder, "ca.pem")


def install_for_user(home, app):
    """Installs `app` as the per-user archive does: its install.sh into ~/.local."""
    archive = os.path.join(home, "unpacked", "pellora-sync")
    os.makedirs(os.path.join(archive, "bin"))
    os.makedirs(os.path.join(archive, "share", "applications"))
    shutil.copy2(app, os.path.join(archive, "bin", "pellora-sync"))
    with open(os.path.join(archive, "share", "applications", "app.pellora.sync.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Pellora Sync\nExec=pellora-sync\n")
    shutil.copy2(os.path.join(REPOSITORY, "host", "packaging", "linux", "install.sh"), archive)
    subprocess.run([os.path.join(archive, "install.sh")], env={**os.environ, "HOME": home, "XDG_DATA_HOME": ""},
                   check=True, capture_output=True)
    return os.path.join(home, ".local", "bin", "pellora-sync")


def release(dist, base_url):
    """scripts/release.sh for the files in `dist`, with the test release key."""
    notes = os.path.join(dist, "..", "notes.txt")
    with open(notes, "w") as text:
        text.write("Faster sync\n")
    with open(os.path.join(os.path.dirname(KEY), "release.pub"), "rb") as public_key:
        public_key_text = base64.b64encode(public_key.read()).decode()
    subprocess.run([os.path.join(REPOSITORY, "scripts", "release.sh"), NEW_VERSION, notes, base_url],
                   env={**os.environ, "PELLORA_DIST": dist, "PELLORA_RELEASE_KEY_FILE": KEY,
                        "PELLORA_UPDATE_PUBKEY": public_key_text},
                   check=True, capture_output=True, stdin=subprocess.DEVNULL)
    with open(os.path.join(dist, "update.json"), "rb") as manifest:
        return manifest.read()


class UpdateServer:
    """Serves the manifest and the new build over HTTPS on 127.0.0.1."""

    def __init__(self, folder, files):
        self.requests = []
        served = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                served.requests.append(self.path)
                body = files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SelfUpdateTest(AppTestCase):
    def setUp(self):
        if not KEY or not NEW_BUILD:
            self.skipTest("PELLORA_UPDATE_KEY and PELLORA_UPDATE_NEW_BUILD name the test release key and build")
        for tool in ("minisign", "openssl"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed")
        super().setUp()

    def test_copy_installs_the_offered_build_and_relaunches_as_it(self):
        folder = tempfile.mkdtemp(prefix="pellora-update-")
        self.addCleanup(shutil.rmtree, folder, True)
        ca_file = make_certificates(folder)

        copy = install_for_user(self.home, harness.APP)
        with open(os.path.join(self.home, ".local/share/applications/app.pellora.sync.desktop")) as entry:
            self.assertIn(f"Exec={copy}\n", entry.read())
        dist = os.path.join(folder, "dist")
        os.makedirs(dist)
        new_build = os.path.join(dist, f"pellora-sync-{NEW_VERSION}-linux-x86_64")
        shutil.copy2(NEW_BUILD, new_build)
        with open(new_build, "rb") as build:
            new_bytes = build.read()
        manifest = release(dist, f"https://127.0.0.1:{PORT}/releases")
        self.assertEqual(json.loads(manifest)["platforms"]["linux-x86_64"]["url"],
                         f"https://127.0.0.1:{PORT}/releases/pellora-sync-{NEW_VERSION}-linux-x86_64")
        server = UpdateServer(folder, {"/sync/update.json": manifest,
                                       f"/releases/pellora-sync-{NEW_VERSION}-linux-x86_64": new_bytes})
        self.addCleanup(server.close)
        # A folder an earlier update (of a process long gone) left in the temporary
        # folder goes at start.
        temp = os.path.join(folder, "tmp")
        os.makedirs(os.path.join(temp, "pellora-sync-update-2147483646-1"))

        harness.APP = copy
        app = self.start(extra_env={"SSL_CERT_FILE": ca_file, "TMPDIR": temp})
        # The start-up check finds 3.12.0 and asks; Return chooses "Install Update".
        dialog = wait_for("the update question", lambda: self.display.run(
            "xdotool", "search", "--onlyvisible", "--name", "^Pellora Sync Update$", check=False).split(), 60)[0]
        self.display.screenshot("update-question.png")
        self.display.run("xdotool", "windowfocus", "--sync", dialog)
        self.display.run("xdotool", "key", "--clearmodifiers", "Return")

        marker = os.path.join(self.home, "relaunched-version")
        wait_for("the relaunched new version", lambda: os.path.exists(marker), 60)
        with open(marker) as started:
            self.assertEqual(started.read().strip(), "pellora-sync 3.12.0")
        with open(copy, "rb") as installed:
            self.assertEqual(installed.read(), new_bytes)
        self.assertEqual(os.stat(copy).st_mode & 0o777, 0o755)
        self.assertEqual(sorted(os.listdir(os.path.dirname(copy))), ["pellora-sync"])
        self.assertEqual(server.requests, ["/sync/update.json", f"/releases/pellora-sync-{NEW_VERSION}-linux-x86_64"])
        self.assertEqual(os.listdir(temp), [])
        self.assertEqual(app.process.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
