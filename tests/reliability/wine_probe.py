#!/usr/bin/env python3
"""Runs a Windows test program under Wine and reads its figures from outside.

  wine_probe.py <probe folder> <command...>

Under Wine a Windows program is a Linux process (the one started here: wine
execs the program in place), but the files it opens are opened by the Wine
server, so it cannot read its own /proc/self. The program writes
"request.<n>" into the probe folder (KX_SOAK_PROBE_DIR, as a Z: path); this
script answers with "answer.<n>": "<VmRSS in KiB> <threads> <open descriptors>
<process name>" of the program's process. Exits with the program's code.
"""

import os
import shutil
import subprocess
import sys
import time


def figures(pid):
    rss = threads = -1
    name = "?"
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key == "VmRSS":
                rss = int(value.split()[0])
            elif key == "Threads":
                threads = int(value)
            elif key == "Name":
                name = value.strip().replace(" ", "_") or "?"
    descriptors = len(os.listdir("/proc/%d/fd" % pid))
    return "%d %d %d %s\n" % (rss, threads, descriptors, name)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    probe = os.path.abspath(argv[1])
    shutil.rmtree(probe, ignore_errors=True)
    os.makedirs(probe)
    env = dict(os.environ, KX_SOAK_PROBE_DIR="Z:" + probe)
    proc = subprocess.Popen(argv[2:], env=env)
    answered = set()
    try:
        while proc.poll() is None:
            for entry in os.listdir(probe):
                if not entry.startswith("request.") or entry in answered:
                    continue
                answered.add(entry)
                n = entry.split(".", 1)[1]
                tmp = os.path.join(probe, "tmp." + n)
                with open(tmp, "w") as f:
                    f.write(figures(proc.pid))
                os.replace(tmp, os.path.join(probe, "answer." + n))
            time.sleep(0.01)
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        shutil.rmtree(probe, ignore_errors=True)
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
