#!/usr/bin/env python3
"""What a read through kxhost costs beside a direct call of the library.

    bench/kxhost_bench.py BUILD_DIR [--reads N] [--runs R]

BUILD_DIR is a build tree (native-plain for the Linux figures, win32 for
the Windows build under Wine). A run folder gets the built library, kxhost
and the null driver with a card (bench/null_driver.c) as driver type 1,
configured with search=1: the read itself costs almost nothing, so the
figures are the library's and kxhost's own. Per read, median of R runs of
N reads each:

  direct       KX_ReadCard called in this process (Linux build only: Python
               cannot load a Windows DLL)
  pipe         one request and answer of kxhost --pipe (the 64-bit bridge's
               way), kxhost kept running
  http         one POST /v1/read to kxhost --http: a new connection, the
               request, the read, the UTF-8 answer (what a page's fetch does)

Under Wine the direct figure is kx_bench's (scripts/bench.sh).
"""
import argparse
import ctypes
import http.client
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DRIVERS = ["SSCardDriver_MH_KX", "SSCardDriver_DC_KX", "SSCardDriver_WX_KX",
           "SSCardDriver_SJ_KX", "SSCardDriver_MT3_KX"]


def layout(build, windows):
    folder = os.path.join(build, "bench-kxhost")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    bin_dir = os.path.join(build, "bin")
    suffix = ".dll" if windows else ".so"
    library = "kxcard.dll" if windows else "libkxcard.so"
    shutil.copy(os.path.realpath(os.path.join(bin_dir, library)), os.path.join(folder, library))
    shutil.copy(os.path.join(bin_dir, "kxhost.exe" if windows else "kxhost"), folder)
    shutil.copy(os.path.join(build, "nulldrivers", "null_card" + suffix),
                os.path.join(folder, DRIVERS[0] + suffix))
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    with open(os.path.join(folder, "hsmconfig.ini"), "wb") as f:
        f.write(b"[Server]\r\nHSM=0\r\n[device]\r\nsearch=1\r\n[Log]\r\nConsole=0\r\n"
                b"[Web]\r\nPort=%d\r\n" % port)
    return folder, library, port


def timed(runs, reads, one):
    per_read = []
    for _ in range(runs):
        start = time.perf_counter()
        for _ in range(reads):
            one()
        per_read.append((time.perf_counter() - start) / reads * 1e6)
    return statistics.median(per_read), min(per_read), max(per_read)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--reads", type=int, default=200)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    windows = os.path.exists(os.path.join(build, "bin", "kxcard.dll"))
    folder, library, port = layout(build, windows)
    prefix = [os.path.join(ROOT, "cmake", "wine-run.sh")] if windows else []
    kxhost = os.path.join(folder, "kxhost.exe" if windows else "kxhost")
    rows = []

    if not windows:
        lib = ctypes.CDLL(os.path.join(folder, library))
        buffer = ctypes.create_string_buffer(20480)

        def direct():
            assert lib.KX_ReadCard(buffer) == 0
        direct()
        rows.append(("direct", timed(args.runs, args.reads, direct)))

    pipe = subprocess.Popen(prefix + [kxhost, "--pipe"], cwd=folder, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def through_pipe():
        pipe.stdin.write(b"\x04\x00\x00\x00read")
        pipe.stdin.flush()
        (length,) = struct.unpack("<I", pipe.stdout.read(4))
        answer = pipe.stdout.read(length)
        assert answer[:4] == b"\x00\x00\x00\x00", answer
    through_pipe()
    rows.append(("pipe", timed(args.runs, args.reads, through_pipe)))
    pipe.stdin.close()
    pipe.wait(timeout=30)

    web = subprocess.Popen(prefix + [kxhost, "--http"], cwd=folder, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    web.stderr.readline()  # "serving ..."

    def through_http():
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        c.request("POST", "/v1/read", body=b"{}", headers={"Content-Type": "application/json"})
        r = c.getresponse()
        body = r.read()
        c.close()
        assert r.status == 200 and body.startswith(b'{"rc":0,'), body
    through_http()
    try:
        rows.append(("http", timed(args.runs, args.reads, through_http)))
    finally:
        web.kill()
        web.wait(timeout=30)

    print("kxhost per read, %s build, %d runs of %d reads (microseconds: median, min, max)"
          % ("Windows (Wine)" if windows else "Linux", args.runs, args.reads))
    for name, (median, low, high) in rows:
        print("  %-7s %9.1f %9.1f %9.1f" % (name, median, low, high))
    return 0


if __name__ == "__main__":
    sys.exit(main())
