"""A real page in headless Chromium reads a card through kxhost --http: the
page (samples/web/index.html) is served from an origin of its own, listed
in [Web] AllowedOrigins, and shows the name; the same page from an origin
not listed is refused in the same browser, and no card is read for it."""
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

import deployment as dep

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "samples", "web")
NODE_MODULES = os.path.join(os.environ.get("KXCARD_CACHE", os.path.expanduser("~/.cache/kxcard")),
                            "node", "kxhost-browser", "node_modules")


def serve_sample():
    """The sample's folder on a loopback port of its own; (server, origin)."""
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=SAMPLE)
    handler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1]


class BrowserReadsACard(unittest.TestCase):
    def test_listed_origin_reads_other_origin_refused(self):
        chromium = shutil.which("chromium")
        if not chromium or not os.path.isdir(os.path.join(NODE_MODULES, "playwright-core")):
            self.skipTest("chromium or playwright-core missing: run scripts/setup.sh")
        allowed_server, allowed = serve_sample()
        refused_server, refused = serve_sample()
        d = dep.Deployment("browser", dep.PLAIN, ["[ReadCardBas]", "Name=乗昞"])
        web = dep.WebService(d, [allowed])
        profile = tempfile.mkdtemp(prefix="kxhost-chromium-")
        try:
            page = "/index.html?service=http://127.0.0.1:%d" % web.port
            done = subprocess.run(
                ["node", os.path.join(HERE, "browser", "read_in_browser.js"), chromium, profile,
                 allowed + page, refused + page],
                env=dict(os.environ, NODE_PATH=NODE_MODULES), stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, timeout=240)
            self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
            shown = [json.loads(line) for line in done.stdout.decode().splitlines()]
            self.assertEqual(len(shown), 2)
            self.assertEqual((shown[0]["state"], shown[0]["name"], shown[0]["rc"]),
                             ("done", "乗昞", "0"), shown[0])
            self.assertEqual(shown[0]["status"], "Psam卡读卡成功")
            self.assertEqual((shown[1]["state"], shown[1]["name"]), ("error", ""), shown[1])
            self.assertIn("cannot be reached", shown[1]["status"])
            # One read in all (the probe reaches the reader of type 3 once):
            # the refused page's preflight stopped its POST.
            with open(os.path.join(d.dir, "simreader.log"), "rb") as f:
                self.assertEqual(f.read().count(b"iReadCardBas 3 "), 1)
        finally:
            web.stop()
            for server in (allowed_server, refused_server):
                server.shutdown()
                server.server_close()
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    dep.parse_options()
    unittest.main(verbosity=2)
