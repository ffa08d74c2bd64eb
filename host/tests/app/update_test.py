"""Self-update end to end: a copy of the application, built with its update
endpoint on this machine's loopback and a test release key, is offered a newer
build by a local HTTPS server whose authority it trusts through SSL_CERT_FILE.
The user accepts; the copy downloads the build, checks its minisign signature,
replaces its own executable and relaunches as the new version.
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


def signature_of(path):
    subprocess.run(["minisign", "-S", "-s", KEY, "-m", path, "-t", "pellora-sync 3.12.0"], check=True,
                   capture_output=True, stdin=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as signature:
        return base64.b64encode(signature.read()).decode()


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

        copy = os.path.join(folder, "installed", "pellora-sync")
        os.makedirs(os.path.dirname(copy))
        shutil.copy2(harness.APP, copy)
        os.chmod(copy, 0o755)
        new_build = os.path.join(folder, "pellora-sync-3.12.0")
        shutil.copy2(NEW_BUILD, new_build)
        with open(new_build, "rb") as build:
            new_bytes = build.read()
        manifest = {"version": "3.12.0", "notes": "Faster sync", "pub_date": "2026-12-01T09:30:00Z",
                    "platforms": {"linux-x86_64": {"url": f"https://127.0.0.1:{PORT}/pellora-sync-3.12.0",
                                                   "signature": signature_of(new_build)}}}
        server = UpdateServer(folder, {"/sync/update.json": json.dumps(manifest).encode(),
                                       "/pellora-sync-3.12.0": new_bytes})
        self.addCleanup(server.close)

        harness.APP = copy
        app = self.start(extra_env={"SSL_CERT_FILE": ca_file})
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
        self.assertEqual(server.requests, ["/sync/update.json", "/pellora-sync-3.12.0"])
        self.assertEqual(app.process.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
