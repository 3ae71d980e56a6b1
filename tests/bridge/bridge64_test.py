#!/usr/bin/env python3
"""The 64-bit bridge as a 64-bit host uses it, under 64-bit Wine: a host
built from the shipped header loads x64\\kxcard.dll from a deployment folder
(the 32-bit library, kxhost.exe, hsmconfig.ini and the simulated drivers
beside it) and must get what the same host built as a 32-bit program gets
from the 32-bit library directly: the same return values, the same bytes.

    bridge64_test.py CASE --build B --host64 EXE --host32 EXE --bridge DLL
                     --library DLL --kxhost EXE --drivers DIR --port-file F
                     --sample64 EXE --work DIR

Cases: same_as_library, killed_mid_read, deadline, threads, cycles,
host_exit, start_failed, sample64.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "cmake", "wine-run.sh")

# The bridge's codes and their GBK messages, as a host reads them.
START_FAILED, PROCESS_DIED, DEADLINE = -994, -993, -992
MESSAGES = {
    START_FAILED: "启动读卡进程失败",
    PROCESS_DIED: "读卡进程意外退出",
    DEADLINE: "读卡进程响应超时",
}

args = None


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def failure_text(code):
    return ('{"Message":"%s","Success":false,"errcode":%d}\n' %
            (MESSAGES[code], code)).encode("gbk")


def deploy(name, hsm=False, config=True, drivers=True, kxhost=True, types="3", simreader="",
           bridge=""):
    """A deployment folder of its own for one case (Wine caches INI files by
    path and time)."""
    folder = os.path.join(args.work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "x64"))
    shutil.copy(args.library, folder)
    shutil.copy(args.bridge, os.path.join(folder, "x64"))
    if kxhost:
        shutil.copy(args.kxhost, folder)
    if drivers:
        for f in os.listdir(args.drivers):
            if f.startswith("SSCardDriver_") and f.endswith(".dll"):
                shutil.copy(os.path.join(args.drivers, f), folder)
    if config:
        port = open(args.port_file).read().strip() if hsm else "9006"
        with open(os.path.join(folder, "hsmconfig.ini"), "w") as f:
            f.write("[Server]\nHSM=%d\nHostName=127.0.0.1\nPort=%s\n[device]\nsearch=0\n%s"
                    % (1 if hsm else 0, port, bridge))
    with open(os.path.join(folder, "simreader.ini"), "w") as f:
        f.write("[reader]\ntypes=%s\nlog=simreader.log\n" % types +
                ("[ReadCardBas]\ncode=-2202\n" if hsm else "") + simreader)
    return folder


def host_command(bits, folder, out, steps):
    if bits == 64:
        env = dict(os.environ, KX_WINE64="1")
        exe, dll = args.host64, os.path.join(folder, "x64", "kxcard.dll")
    else:
        env = dict(os.environ)
        env.pop("KX_WINE64", None)
        exe, dll = args.host32, os.path.join(folder, "kxcard.dll")
    return [WINE_RUN, "--env", args.build, "wine", exe, dll, out] + steps, env


def parse(out):
    lines = []
    for line in open(out, "rb").read().decode("ascii").splitlines():
        kind, *rest = line.split(" ")
        if kind == "R":
            lines.append(("R", int(rest[0]), bytes.fromhex(rest[1])))
        else:
            lines.append(tuple([kind] + [int(x) for x in rest]))
    return lines


def run(bits, folder, steps, timeout=120):
    out = os.path.join(folder, "out%d.txt" % bits)
    command, env = host_command(bits, folder, out, steps)
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout)
    if done.returncode != 0:
        fail("%d-bit host %s: exit %d: %s" % (bits, steps, done.returncode,
                                              done.stdout.decode(errors="replace")))
    return parse(out)


def processes(program, folder):
    """Linux ids of the live Wine processes of `program` started from (or
    naming) the deployment folder. Wine shows a program's command line with
    its Unix path or, in a 64-bit prefix, its Windows path (Z:\\...)."""
    unix = os.path.realpath(folder).lower()
    forms = [unix, "z:" + unix.replace("/", "\\")]
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmdline = open("/proc/%s/cmdline" % pid, "rb").read().decode(errors="replace").lower()
            state = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if (program in cmdline and any(form in cmdline for form in forms)
                and not cmdline.startswith("start.exe") and state not in ("Z", "X")):
            found.append(int(pid))
    return found


def reading_processes(folder):
    return processes("kxhost.exe", folder)


def kill_all(program, folder):
    for pid in processes(program, folder):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def wait_for(predicate, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    fail("no %s within %d s" % (what, seconds))


def expect_gone(folder, seconds=10):
    wait_for(lambda: not reading_processes(folder), seconds, "end of the reading process")


def same_as_library():
    cases = [
        ("plain", dict(), 0),
        ("hsm", dict(hsm=True), 0),
        ("no_config", dict(config=False), -999),
        ("no_drivers", dict(drivers=False), -998),
        ("no_reader", dict(types="9"), -997),
    ]
    for name, options, code in cases:
        folder = deploy("same_" + name, **options)
        steps = ["load", "read", "test", "read", "free"]
        direct = run(32, folder, steps)
        bridged = run(64, folder, steps)
        if direct[0][1] != code:
            fail("%s: the 32-bit library answered %d, not %d" % (name, direct[0][1], code))
        if code == 0 and b'"Success":true' not in direct[0][2]:
            fail("%s: no card read: %r" % (name, direct[0][2]))
        if bridged != direct:
            fail("%s: the bridge answered %r, the library %r" % (name, bridged, direct))
        expect_gone(folder)
        print("%s: %d, %d bytes, identical" % (name, code, len(direct[0][2])))


def killed_mid_read():
    folder = deploy("killed", simreader="[ReadCardBas]\ndelay_ms=3000\n")
    out = os.path.join(folder, "out64.txt")
    command, env = host_command(64, folder, out, ["load", "read", "read", "free"])
    host = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    log = os.path.join(folder, "simreader.log")
    # Inside the driver's read: the request has reached the library.
    wait_for(lambda: os.path.exists(log) and b"iReadCardBas 3" in open(log, "rb").read(), 30,
             "read in the driver")
    victims = reading_processes(folder)
    if len(victims) != 1:
        fail("reading processes: %r" % victims)
    # The next reading process reads at once.
    with open(os.path.join(folder, "simreader.ini"), "a") as f:
        f.write("[ReadCardBas.3]\ndelay_ms=0\n")
    os.kill(victims[0], signal.SIGKILL)
    output, _ = host.communicate(timeout=60)
    if host.returncode != 0:
        fail("host: exit %d: %s" % (host.returncode, output.decode(errors="replace")))
    lines = parse(out)
    if lines[0] != ("R", PROCESS_DIED, failure_text(PROCESS_DIED)):
        fail("the read of the killed process answered %r" % (lines[0],))
    if lines[1][1] != 0 or b'"Success":true' not in lines[1][2]:
        fail("the next read answered %r" % (lines[1],))
    # The reads of the attached reader (type 3), after the probes of the others.
    reads = open(log, "rb").read().count(b"iReadCardBas 3 ")
    if reads != 2:
        fail("%d reads reached the driver, expected 2 (never one sent twice)" % reads)
    expect_gone(folder)
    print("killed mid-read: %d, then a fresh process read the card" % PROCESS_DIED)


def deadline():
    folder = deploy("deadline", simreader="[ReadCardBas]\ndelay_ms=-1\n",
                    bridge="[Bridge]\nDeadline=2\n")
    start = time.time()
    lines = run(64, folder, ["load", "read", "test", "free"])
    took = time.time() - start
    if lines != [("R", DEADLINE, failure_text(DEADLINE)), ("T", DEADLINE)]:
        fail("a driver that never returns gave %r" % lines)
    # Two deadlines of 2 s and the Wine start, far from the default 120 s.
    if took > 20:
        fail("the calls took %.1f s" % took)
    expect_gone(folder)
    print("deadline: %d twice in %.1f s" % (DEADLINE, took))


def threads():
    folder = deploy("threads", simreader="[ReadCardBas]\ndelay_ms=100\n")
    direct = run(32, folder, ["load", "read", "free"])
    lines = run(64, folder, ["load", "threads:6", "free"])
    if lines != direct * 6:
        fail("overlapping reads gave %r, the library %r" % (lines, direct))
    log = open(os.path.join(folder, "simreader.log"), "rb").read().decode()
    # Turns: no read entered the driver while another was inside it (one
    # reading process; the library loads its driver for each call).
    events = [l.split(" ")[0] for l in log.splitlines() if l.startswith(("load", "unload"))]
    if events != ["load", "unload"] * (len(events) // 2):
        fail("driver loads overlapped: %r" % events)
    print("threads: 6 overlapping reads, each the library's text")


def cycles():
    folder = deploy("cycles")
    direct = run(32, folder, ["load", "read", "free"])
    start = time.time()
    lines = run(64, folder, ["cycles:10", "figures", "cycles:200", "figures"], timeout=600)
    took = time.time() - start
    if lines[0] != ("C", 10, 0) or lines[3] != ("C", 200, 0):
        fail("a cycle gave another answer: %r" % lines)
    if lines[1] != direct[0] or lines[4] != direct[0]:
        fail("the cycles read %r, the library %r" % (lines[1], direct[0]))
    # After a warm-up, 200 cycles leave the process as they found it: no
    # handle, TLS index or thread more, memory within a small margin.
    _, handle0, tls0, threads0, kib0 = lines[2]
    _, handle1, tls1, threads1, kib1 = lines[5]
    if handle1 > handle0 + 16 or tls1 != tls0 or threads1 != threads0 or kib1 > kib0 + 256:
        fail("200 cycles changed the process's figures from %r to %r" % (lines[2], lines[5]))
    expect_gone(folder)
    print("cycles: 200 load/read/unload in %.1f s; next handle, TLS index, threads, KiB: "
          "%r -> %r" % (took, lines[2][1:], lines[5][1:]))


def host_exit():
    # A host that ends without unloading, and one that is killed.
    folder = deploy("exit_plain")
    run(64, folder, ["load", "read"])
    expect_gone(folder)
    folder = deploy("exit_killed")
    out = os.path.join(folder, "out64.txt")
    command, env = host_command(64, folder, out, ["load", "read", "idle"])
    host = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(out) and b"I\n" in open(out, "rb").read(), 60, "idle host")
    if len(reading_processes(folder)) != 1:
        fail("no reading process beside the idle host")
    # The Windows process of the host, not the launcher that started it.
    hosts = processes("bridge_host64.exe", folder)
    if len(hosts) != 1:
        fail("host processes: %r" % hosts)
    os.kill(hosts[0], signal.SIGKILL)
    host.wait(timeout=30)
    expect_gone(folder)
    print("host exit: no reading process left, after an exit and after a kill")


def start_failed():
    folder = deploy("start_failed", kxhost=False)
    lines = run(64, folder, ["load", "read", "test", "free"])
    if lines != [("R", START_FAILED, failure_text(START_FAILED)), ("T", START_FAILED)]:
        fail("without kxhost.exe: %r" % lines)
    print("start failed: %d" % START_FAILED)


def sample64():
    folder = deploy("sample64")
    shutil.copy(args.sample64, os.path.join(folder, "read_card.exe"))
    env = dict(os.environ, KX_WINE64="1")
    done = subprocess.run([WINE_RUN, "--env", args.build, "sh", "-c",
                           'cd "$1" && wine read_card.exe', "-", folder],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    output = done.stdout.decode("utf-8", errors="replace")
    if done.returncode != 0 or "Name: 张三" not in output:
        fail("the 64-bit C sample (exit %d): %s" % (done.returncode, output))
    print("64-bit C sample: read the card through x64\\kxcard.dll")


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    for option in ("build", "host64", "host32", "bridge", "library", "kxhost", "drivers",
                   "port-file", "sample64", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    # A folder of its own for each case: the cases run at the same time.
    args.work = os.path.join(args.work, args.case)
    os.makedirs(args.work, exist_ok=True)
    try:
        globals()[args.case]()
    finally:
        # Nothing of a failed case keeps running: its hosts and reading
        # processes, found by their folder.
        for name in os.listdir(args.work):
            folder = os.path.join(args.work, name)
            kill_all("bridge_host64.exe", folder)
            kill_all("kxhost.exe", folder)


if __name__ == "__main__":
    main()
