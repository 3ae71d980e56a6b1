"""kxhost --pipe, as the 64-bit bridge drives it: each answer carries the
library's return value and its exact result text, byte for byte what a
direct call gives; bad requests end the process without an answer."""
import io
import os
import struct
import unittest

import deployment as dep

NAME_0X5C = ["[ReadCardBas]", "Name_hex=81 5C 95 5C"]  # two characters with a second byte 0x5C


def answer_of(payload):
    (rc,) = struct.unpack("<i", payload[:4])
    return rc, payload[4:]


class PipeAnswers(unittest.TestCase):
    def exchange(self, d, requests):
        p = d.start_kxhost("--pipe")
        out, err = p.communicate(b"".join(dep.frame(r) for r in requests), timeout=120)
        self.assertEqual(p.returncode, 0, err)
        answers = []
        stream = io.BytesIO(out)
        while True:
            a = dep.read_frame(stream)
            if a is None:
                break
            answers.append(a)
        return answers, err

    def test_reads_match_direct_calls(self):
        # name, hsmconfig.ini (None: none), simreader.ini lines, code
        cases = [
            ("plain", dep.PLAIN, ["types=3"], 0),
            ("plain_0x5c", dep.PLAIN, ["types=3"] + NAME_0X5C, 0),
            ("hsm", "hsm", ["types=3", "[ReadCardBas]", "code=-2202", "text=two steps"], 0),
            ("no_config", None, ["types=3"], -999),
            ("bad_search", ["[device]", "search=7"], ["types=3"], -998),
            ("no_reader", dep.PLAIN, ["types=9"], -997),
        ]
        for name, config, reader, code in cases:
            with self.subTest(name):
                d = dep.Deployment("pipe_" + name, None)
                d.write("simreader.ini", dep.gbk_ini(["[reader]"] + reader))
                if config == "hsm":
                    config = dep.hsm_config()
                if config is not None:
                    d.write("hsmconfig.ini", dep.gbk_ini(config + dep.QUIET_LOG))
                expected = d.direct_read()
                self.assertEqual(expected[0], code)
                answers, _ = self.exchange(d, [b"read"])
                self.assertEqual(len(answers), 1)
                self.assertEqual(answer_of(answers[0]), expected)

    def test_codes_reached(self):
        d = dep.Deployment("pipe_codes", None)
        answers, _ = self.exchange(d, [b"read", b"test-connect"])
        self.assertEqual(answer_of(answers[0])[0], -999)
        self.assertEqual(answer_of(answers[0])[1],
                         '{"Message":"加载hsmconfig.ini失败","Success":false,"errcode":-999}\n'
                         .encode("gbk"))
        # TestConnect reads no configuration: the reader of type 3 answers.
        self.assertEqual(answers[1], struct.pack("<i", 0))

    def test_many_requests_one_process_library_lines_apart(self):
        # The library's lines (Console on) go to standard error, never
        # between the frames.
        d = dep.Deployment("pipe_many")
        answers, err = self.exchange(d, [b"test-connect", b"read", b"read", b"test-connect"])
        self.assertEqual(len(answers), 4)
        self.assertEqual(answers[0], struct.pack("<i", 0))
        self.assertEqual(answers[1], answers[2])
        self.assertEqual(answer_of(answers[1])[0], 0)
        self.assertIn("Psam卡读卡成功".encode("gbk"), answers[1])
        self.assertIn(b"FullPath", err)

    def test_test_connect_without_reader(self):
        d = dep.Deployment("pipe_tc_none")
        d.write("simreader.ini", dep.gbk_ini(["[reader]", "types=9"]))
        answers, _ = self.exchange(d, [b"test-connect"])
        self.assertEqual(answers, [struct.pack("<i", d.direct_test_connect())])
        self.assertEqual(answers, [struct.pack("<i", -997)])


class PipeBadRequests(unittest.TestCase):
    def test_bad_requests_end_the_process_without_answer(self):
        d = dep.Deployment("pipe_bad")
        cases = [
            ("unknown", dep.frame(b"reads")),
            ("too_long", dep.frame(b"r" * 65)),
            ("length_only", struct.pack("<I", 0xFFFFFFFF)),
            ("cut_header", b"\x04\x00"),
            ("cut_payload", struct.pack("<I", 4) + b"re"),
        ]
        for name, data in cases:
            with self.subTest(name):
                p = d.start_kxhost("--pipe")
                # What follows the bad frame is never served.
                out, err = p.communicate(data + dep.frame(b"read"), timeout=60)
                self.assertEqual(out, b"")
                self.assertEqual(p.returncode, 1, err)

    def test_input_closed_at_once(self):
        d = dep.Deployment("pipe_empty")
        p = d.start_kxhost("--pipe")
        out, _ = p.communicate(b"", timeout=60)
        self.assertEqual((out, p.returncode), (b"", 0))

    def test_missing_library(self):
        d = dep.Deployment("pipe_nolib")
        os.remove(os.path.join(d.dir, os.path.basename(dep.OPTIONS.library)))
        p = d.start_kxhost("--pipe")
        out, err = p.communicate(dep.frame(b"read"), timeout=60)
        self.assertEqual(out, b"")
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"cannot load", err)


if __name__ == "__main__":
    dep.parse_options()
    unittest.main(verbosity=2)
