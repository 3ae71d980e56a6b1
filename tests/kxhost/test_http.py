"""kxhost --http with plain HTTP requests: card reads for local programs and
listed origins; every other request refused with its status, a JSON reason
and no card data; bounded in size and time."""
import json
import fcntl
import socket
import struct
import threading
import time
import unittest

import deployment as dep

PAGE = "http://127.0.0.1:18080"
OTHER = "http://127.0.0.1:18081"



def local_ipv4_addresses():
    """The IPv4 addresses of this machine's interfaces other than loopback,
    asked of the kernel (the host name need not resolve)."""
    found = set()
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        for _, name in socket.if_nameindex():
            try:
                request = struct.pack("256s", name[:15].encode())
                answer = fcntl.ioctl(probe.fileno(), 0x8915, request)  # SIOCGIFADDR
            except OSError:
                continue  # no IPv4 address
            address = socket.inet_ntoa(answer[20:24])
            if not address.startswith("127."):
                found.add(address)
    finally:
        probe.close()
    return found

class WebServiceAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = dep.Deployment("http_answers", dep.PLAIN + dep.QUIET_LOG,
                               ["[ReadCardBas]", "Name=乗昞\\"])
        cls.direct = cls.d.direct_read()
        cls.web = dep.WebService(cls.d, [PAGE + "/", "chrome-extension://abcdef/"])
        cls.port = cls.web.port

    @classmethod
    def tearDownClass(cls):
        cls.web.stop()

    def check_common(self, status, headers, body):
        self.assertEqual(headers.get("cache-control"), ["no-store"])
        self.assertNotIn("*", headers.get("access-control-allow-origin", []))
        if status != 204:
            self.assertEqual(headers.get("content-type"), ["application/json; charset=utf-8"])
            return json.loads(body.decode("utf-8"))
        return None

    def test_read_gives_the_library_document_as_utf8(self):
        for origin in (None, PAGE):
            with self.subTest(origin=origin):
                status, headers, body = dep.post(self.port, origin=origin)
                self.assertEqual(status, 200)
                answer = self.check_common(status, headers, body)
                rc, text = self.direct
                self.assertEqual(answer["rc"], rc)
                self.assertEqual(answer["rc"], 0)
                # The writer escaped each second byte 0x5C; the document
                # carries the characters and the real backslash.
                self.assertEqual(answer["result"]["Name"], "乗昞\\")
                self.assertEqual(answer["result"]["Message"], "Psam卡读卡成功")
                self.assertEqual(sorted(answer["result"]), sorted(
                    json.loads(text.decode("latin-1"))))
                if origin:
                    self.assertEqual(headers["access-control-allow-origin"], [origin])
                    self.assertEqual(headers["vary"], ["Origin"])
                else:
                    self.assertNotIn("access-control-allow-origin", headers)

    def test_test_connect(self):
        status, headers, body = dep.post(self.port, "/v1/test-connect",
                                         content_type="application/json; charset=utf-8")
        self.assertEqual((status, self.check_common(status, headers, body)), (200, {"rc": 0}))

    def test_refusals(self):
        port = self.port
        big_head = b"".join(b"X-Pad-%d: %s\r\n" % (i, b"a" * 1000) for i in range(17))
        cases = [
            ("foreign_host", dict(host="evil.example:%d" % port), 421),
            ("host_other_port", dict(host="127.0.0.1:1"), 421),
            ("form_post", dict(content_type="application/x-www-form-urlencoded",
                               body=b"a=b"), 415),
            ("text_plain", dict(content_type="text/plain", origin=PAGE), 415),
            ("multipart", dict(content_type="multipart/form-data; boundary=x"), 415),
            ("no_type", dict(content_type=None), 415),
            ("refused_origin", dict(origin=OTHER), 403),
            ("origin_prefix", dict(origin=PAGE + "0"), 403),
            ("null_origin", dict(origin="null"), 403),
            ("oversized_body", dict(body=b"{" + b" " * 5000 + b"}"), 413),
            ("oversized_head", dict(extra=big_head), 431),
            ("not_an_object", dict(body=b"[]"), 400),
            ("not_json", dict(body=b"{"), 400),
            ("unknown_path", dict(path="/v1/write"), 404),
            ("long_target", dict(path="/v1/read" + "x" * 1100), 414),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                status, headers, body = dep.post(port, **args)
                self.assertEqual(status, expected, body)
                answer = self.check_common(status, headers, body)
                self.assertIn("error", answer)
                self.assertNotIn("result", answer)
                if args.get("origin") != PAGE:
                    self.assertNotIn("access-control-allow-origin", headers)

    def test_other_methods(self):
        for method in (b"GET", b"PUT", b"DELETE", b"PATCH", b"HEAD", b"BREW"):
            with self.subTest(method.decode()):
                status, headers, body = dep.http_request(
                    self.port, method + b" /v1/read HTTP/1.1\r\nHost: localhost:%d\r\n"
                    b"Content-Length: 0\r\n\r\n" % self.port)
                self.assertEqual(status, 405)
                self.assertEqual(headers.get("cache-control"), ["no-store"])

    def test_preflights(self):
        def preflight(origin, private_network):
            extra = b"Access-Control-Request-Private-Network: true\r\n" if private_network else b""
            return dep.http_request(
                self.port, b"OPTIONS /v1/read HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                b"Origin: %s\r\nAccess-Control-Request-Method: POST\r\n"
                b"Access-Control-Request-Headers: content-type\r\n%s\r\n"
                % (self.port, origin.encode(), extra))

        for private_network in (False, True):
            with self.subTest(private_network=private_network):
                status, headers, _ = preflight(PAGE, private_network)
                self.assertEqual(status, 204)
                self.assertEqual(headers["access-control-allow-origin"], [PAGE])
                self.assertEqual(headers["access-control-allow-methods"], ["POST"])
                self.assertEqual(headers["access-control-allow-headers"], ["Content-Type"])
                self.assertEqual(headers["vary"], ["Origin"])
                self.assertEqual(headers.get("access-control-allow-private-network"),
                                 ["true"] if private_network else None)
                self.assertNotIn("access-control-allow-credentials", headers)
        status, headers, body = preflight(OTHER, True)
        self.assertEqual(status, 403)
        self.assertNotIn("access-control-allow-origin", headers)
        self.assertNotIn("access-control-allow-private-network", headers)

    def test_a_stalling_client_is_dropped_and_delays_nobody(self):
        stalled = socket.create_connection(("127.0.0.1", self.port))
        stalled.sendall(b"POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.port)
        started = time.monotonic()
        status, _, _ = dep.post(self.port)
        self.assertEqual(status, 200)
        self.assertLess(time.monotonic() - started, 5)
        stalled.settimeout(20)
        self.assertEqual(stalled.recv(1024), b"")  # closed without an answer
        self.assertLess(time.monotonic() - started, 13)
        stalled.close()

    def test_overlapping_reads_take_turns(self):
        results = []
        threads = [threading.Thread(target=lambda: results.append(dep.post(self.port)))
                   for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([r[0] for r in results], [200] * 4)
        self.assertEqual(len({r[2] for r in results}), 1)


class WebServiceSettings(unittest.TestCase):
    def test_no_origin_listed_refuses_every_origin(self):
        d = dep.Deployment("http_no_origins")
        web = dep.WebService(d)
        try:
            self.assertEqual(dep.post(web.port, origin=PAGE)[0], 403)
            self.assertEqual(dep.post(web.port)[0], 200)
        finally:
            web.stop()

    def test_no_card_data_in_the_output(self):
        # With the library's lines on (Console not 0).
        d = dep.Deployment("http_quiet")
        web = dep.WebService(d)
        try:
            self.assertEqual(dep.post(web.port)[0], 200)
        finally:
            logged = web.stop()
        for data in dep.CARD_DATA:
            self.assertNotIn(data, logged)

    def test_listens_on_loopback_only(self):
        d = dep.Deployment("http_loopback")
        web = dep.WebService(d)
        try:
            # Another loopback address (reachable only when the service
            # listens on every address) and the machine's own addresses.
            for address in sorted({"127.0.0.2"} | local_ipv4_addresses()):
                with self.subTest(address):
                    with self.assertRaises(OSError):
                        socket.create_connection((address, web.port), timeout=2).close()
        finally:
            web.stop()


if __name__ == "__main__":
    dep.parse_options()
    unittest.main(verbosity=2)
