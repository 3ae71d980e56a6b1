"""kxhost as a browser's native-messaging host, driven as a browser drives
it: frames of a native-order length and UTF-8 JSON on standard input and
output, started with the argument forms of Chrome, Edge and Firefox."""
import json
import os
import struct
import subprocess
import unittest

import deployment as dep

EXTENSION = "chrome-extension://kxcardreaderextensionidabcdefghij/"
FIREFOX_ID = "kxcard-reader@example.org"
NAME = ["[ReadCardBas]", "Name=乗昞\\"]


def configure(d, origins):
    with open(os.path.join(d.dir, "hsmconfig.ini"), "ab") as f:
        f.write(dep.gbk_ini(["[Web]", "AllowedOrigins=" + origins]))


def exchange(d, args, data, env=None):
    """Runs kxhost with the messages; (answers as JSON, exit status, stderr)."""
    p = subprocess.Popen(d.command(d.kxhost, args), cwd=d.dir, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out, err = p.communicate(data, timeout=120)
    answers, offset = [], 0
    while offset < len(out):
        (length,) = struct.unpack("=I", out[offset:offset + 4])
        answers.append(json.loads(out[offset + 4:offset + 4 + length].decode("utf-8")))
        offset += 4 + length
    return answers, p.returncode, err


def message(obj):
    return dep.frame(json.dumps(obj).encode("utf-8"), "=")


class NativeMessaging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = dep.Deployment("nm", dep.PLAIN, NAME)
        configure(cls.d, "http://127.0.0.1:1 %s %s" % (EXTENSION.rstrip("/"), FIREFOX_ID))

    def test_browsers_argument_forms_read_a_card(self):
        forms = [
            ("flag", ["--native-messaging", EXTENSION]),
            ("chrome", [EXTENSION]),
            ("chrome_windows", [EXTENSION, "--parent-window=0"]),
            ("firefox", [os.path.join(self.d.dir, "kxcard.json"), FIREFOX_ID]),
        ]
        for name, args in forms:
            with self.subTest(name):
                answers, status, err = exchange(
                    self.d, args, message({"cmd": "read"}) + message({"cmd": "test-connect"}))
                self.assertEqual(status, 0, err)
                self.assertEqual(len(answers), 2)
                self.assertEqual(answers[0]["rc"], 0)
                self.assertEqual(answers[0]["result"]["Name"], "乗昞\\")
                self.assertTrue(answers[0]["result"]["Success"])
                self.assertEqual(answers[1], {"rc": 0})
                for data in dep.CARD_DATA:
                    self.assertNotIn(data, err)

    def test_errors_keep_the_stream(self):
        frames = [
            dep.frame(b"{not json", "="),
            message(["read"]),
            message({"cmd": 1}),
            message({"cmd": "write"}),
            dep.frame(b"", "="),
            message({"cmd": "test-connect"}),
        ]
        answers, status, _ = exchange(self.d, [EXTENSION], b"".join(frames))
        self.assertEqual(status, 0)
        self.assertEqual(answers, [{"error": "malformed message"}] * 3 +
                         [{"error": "unknown command"}, {"error": "malformed message"},
                          {"rc": 0}])

    def test_refused_callers_read_no_card(self):
        for caller in ("chrome-extension://someotherextension/", "http://127.0.0.1:1/x",
                       "kxcard-reader@example"):
            with self.subTest(caller):
                log = os.path.join(self.d.dir, "simreader.log")
                if os.path.exists(log):
                    os.remove(log)
                answers, status, _ = exchange(self.d, ["--native-messaging", caller],
                                              message({"cmd": "read"}) * 2)
                self.assertEqual(status, 0)
                self.assertEqual(answers, [{"error": "origin not allowed"}] * 2)
                # No driver was even loaded.
                self.assertFalse(os.path.exists(log))

    def test_oversized_and_cut_frames_end_the_host(self):
        cases = [
            ("browser_limit", struct.pack("=I", 1024 * 1024) + b"{", [{"error": "message too long"}]),
            ("huge", struct.pack("=I", 0xFFFFFFF0), [{"error": "message too long"}]),
            ("cut_payload", struct.pack("=I", 20) + b'{"cmd":"read"}', []),
            ("cut_length", b"\x10\x00", []),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                # After an oversized frame nothing more is served.
                more = message({"cmd": "read"}) if expected else b""
                answers, status, _ = exchange(self.d, [EXTENSION], data + more)
                self.assertEqual(answers, expected)
                self.assertEqual(status, 1)

    def test_name_intact_with_the_correction_list(self):
        if dep.is_windows():
            self.skipTest("the registry of the Wine prefix is shared by other tests")
        # The list holds 乗: the library's text carries its bytes bare (only
        # valid JSON when read as GBK); the answer holds the same name.
        xdg = os.path.join(self.d.dir, "xdg")
        os.makedirs(os.path.join(xdg, "Talvenor", "Jsoncpp"), exist_ok=True)
        with open(os.path.join(xdg, "Talvenor", "Jsoncpp", "uncommon_character"), "wb") as f:
            f.write("乗|昞".encode("utf-8"))
        env = dict(os.environ, XDG_CONFIG_HOME=xdg)
        done = subprocess.run(self.d.command(self.d.kxread, ["--raw"]), cwd=self.d.dir, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.assertIn(b"\x81\x5c\x95\x5c\x5c\x5c\"", done.stdout)  # bare, then the real backslash
        answers, status, _ = exchange(self.d, [EXTENSION], message({"cmd": "read"}), env)
        self.assertEqual(status, 0)
        self.assertEqual(answers[0]["result"]["Name"], "乗昞\\")


if __name__ == "__main__":
    dep.parse_options()
    unittest.main(verbosity=2)
