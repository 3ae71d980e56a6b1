"""A deployment folder for kxhost tests, laid out as a kiosk has it: kxhost,
the library, the five simulated drivers, simreader.ini and hsmconfig.ini;
and the programs of the build started in it (under Wine for the Windows
build, through the build's emulator script).

The command line of every test program gives the build's files:
    --kxhost FILE --library FILE --kxread FILE --simdrivers DIR
    --hsmsim-port-file FILE --work DIR [--emulator "COMMAND LINE"]
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys

OPTIONS = None


def parse_options():
    """Takes the build's options off sys.argv and leaves unittest's."""
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--kxhost", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--kxread", required=True)
    parser.add_argument("--simdrivers", required=True)
    parser.add_argument("--hsmsim-port-file", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--emulator", default="", help="the emulator's command line, split at blanks")
    OPTIONS, rest = parser.parse_known_args()
    sys.argv = sys.argv[:1] + rest
    return OPTIONS


def is_windows():
    return OPTIONS.library.endswith(".dll")


def gbk_ini(lines):
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


PLAIN = ["[Server]", "HSM=0", "HostName=127.0.0.1", "Port=9006", "[device]", "search=0"]
QUIET_LOG = ["[Log]", "Console=0"]


def hsmsim_port():
    with open(OPTIONS.hsmsim_port_file) as f:
        return int(f.read().strip())


def hsm_config():
    return ["[Server]", "HSM=1", "HostName=127.0.0.1", "Port=%d" % hsmsim_port(),
            "Timeout=10", "[device]", "search=0"]


class Deployment:
    """One folder per case: Wine caches INI files by path and time."""

    def __init__(self, name, config=PLAIN, reader=None):
        self.dir = os.path.join(OPTIONS.work, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        for f in (OPTIONS.kxhost, OPTIONS.library, OPTIONS.kxread):
            shutil.copy(f, self.dir)
        for f in os.listdir(OPTIONS.simdrivers):
            if f.startswith("SSCardDriver_"):
                shutil.copy(os.path.join(OPTIONS.simdrivers, f), self.dir)
        self.kxhost = os.path.join(self.dir, os.path.basename(OPTIONS.kxhost))
        self.kxread = os.path.join(self.dir, os.path.basename(OPTIONS.kxread))
        if config is not None:
            self.write("hsmconfig.ini", gbk_ini(config))
        self.write("simreader.ini", gbk_ini(
            ["[reader]", "types=3", "log=simreader.log"] + (reader or [])))

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def command(self, program, args):
        prefix = OPTIONS.emulator.split()
        return prefix + [program] + list(args)

    def start_kxhost(self, *args, stderr=subprocess.PIPE):
        return subprocess.Popen(self.command(self.kxhost, args), cwd=self.dir,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)

    def direct_read(self):
        """The library's own answer to a read, through kxread in the same
        folder: (return value, exact text). The text is the last line of
        standard output (one compact JSON line; its GBK bytes never hold a
        line feed); the library's own lines come before it."""
        done = subprocess.run(self.command(self.kxread, ["--raw"]), cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        rc = 0
        for line in done.stderr.decode("latin-1").splitlines():
            if line.startswith("kxread: KX_ReadCard returned "):
                rc = int(line.rsplit(" ", 1)[1])
        assert done.returncode in (0, 1), done.stderr
        lines = done.stdout.split(b"\n")
        assert lines[-1] == b"" and len(lines) >= 2, done.stdout
        return rc, lines[-2] + b"\n"

    def direct_test_connect(self):
        done = subprocess.run(self.command(self.kxread, ["--test-connect"]), cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return int(done.stdout.decode().strip().splitlines()[-1])


def frame(payload, order="<"):
    return struct.pack(order + "I", len(payload)) + payload


def read_frame(stream, order="<"):
    """One frame's payload from the stream; None when it ends first."""
    header = stream.read(4)
    if len(header) < 4:
        return None
    (length,) = struct.unpack(order + "I", header)
    payload = stream.read(length)
    assert len(payload) == length, "frame cut short"
    return payload


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebService:
    """kxhost --http in a deployment, on a free port, stopped at the end."""

    def __init__(self, d, origins=()):
        self.port = free_port()
        self.d = d
        with open(os.path.join(d.dir, "hsmconfig.ini"), "ab") as f:
            f.write(gbk_ini(["[Web]", "Port=%d" % self.port,
                             "AllowedOrigins=" + " ".join(origins)]))
        self.process = d.start_kxhost("--http")
        line = self.process.stderr.readline()
        assert b"serving http://127.0.0.1:%d/" % self.port in line, line

    def stop(self):
        """Ends the service; what it wrote on standard error and output."""
        self.process.kill()
        self.process.wait(timeout=30)
        logged = self.process.stderr.read() + self.process.stdout.read()
        self.process.stderr.close()
        self.process.stdin.close()
        self.process.stdout.close()
        return logged


def http_request(port, data, timeout=30):
    """Sends raw request bytes; (status, headers as a dict of lower-case
    names, body) of the answer."""
    import http.client
    import socket
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        response = http.client.HTTPResponse(s)
        response.begin()
        body = response.read()
        headers = {}
        for name, value in response.getheaders():
            headers.setdefault(name.lower(), []).append(value)
        return response.status, headers, body


def post(port, path="/v1/read", body=b"{}", content_type="application/json", origin=None,
         host=None, extra=b""):
    head = b"POST %s HTTP/1.1\r\nHost: %s\r\n" % (
        path.encode(), (host or "127.0.0.1:%d" % port).encode())
    if content_type is not None:
        head += b"Content-Type: %s\r\n" % content_type.encode()
    if origin is not None:
        head += b"Origin: %s\r\n" % origin.encode()
    head += extra + b"Content-Length: %d\r\n\r\n" % len(body)
    return http_request(port, head + body)


# Bytes of the simulated card that must not reach any output but the answer.
CARD_DATA = (b"110108198506150320", b"K90000001", "Psam卡读卡成功".encode("gbk"))
