#!/usr/bin/env python3
"""Calls per read, from two traces of `kx_bench --profile MODE --reads N`
made with different N: the difference divided by the difference of N, so
that what the program does once (loading, the folder, the first read) drops
out.

    call_counts.py relay  SHORT.log LONG.log READS   (Wine: WINEDEBUG=+relay,+loaddll
                                                    on standard error)
    call_counts.py callgrind OUT READS [NAME_REGEX]  (valgrind --tool=callgrind;
                                                    one trace, collected only in
                                                    the profiled functions)

relay: each traced call into a Win32 module is counted for the native
module its return address lies in (kxcard.dll, kx_bench.exe, a driver), so
the library's calls and the floor's stand apart. callgrind: the calls of
each function named in the trace (all, or those matching NAME_REGEX).
"""
import collections
import re
import sys

LOADED = re.compile(r'Loaded L"([^"]*)" at ([0-9A-Fa-f]+): (\w+)')
CALL = re.compile(r":Call ([\w.]+)\(.*\) ret=([0-9a-fA-F]+)$")


def relay_counts(path):
    modules = []  # (base, name, kind), sorted by base
    counts = collections.Counter()
    with open(path, errors="replace") as log:
        for line in log:
            loaded = LOADED.search(line)
            if loaded:
                base = int(loaded.group(2), 16)
                name = loaded.group(1).split("\\")[-1].lower()
                modules = sorted([m for m in modules if m[0] != base] + [(base, name, loaded.group(3))])
                continue
            call = CALL.search(line.rstrip("\n"))
            if not call:
                continue
            ret = int(call.group(2), 16)
            owner = None
            for base, name, kind in modules:
                if base > ret:
                    break
                owner = (name, kind)
            if owner is not None and owner[1] == "native":
                counts[(owner[0], call.group(1))] += 1
    return counts


def callgrind_counts(path):
    names, counts, callee = {}, collections.Counter(), None
    with open(path, errors="replace") as out:
        for line in out:
            named = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if named:
                kind, key, name = named.groups()
                if name:
                    names[key] = name
                if kind == "cfn":
                    callee = names.get(key)
                continue
            calls = re.match(r"^calls=(\d+)", line)
            if calls and callee:
                counts[callee] += int(calls.group(1))
    return counts


def main(argv):
    if len(argv) == 5 and argv[1] == "relay":
        reads = int(argv[4])
        short, long_ = relay_counts(argv[2]), relay_counts(argv[3])
        per_module = collections.Counter()
        for key in sorted(set(short) | set(long_)):
            d = long_[key] - short[key]
            if d:
                print(f"{key[0]:28s} {key[1]:40s} {d / reads:g}")
                per_module[key[0]] += d
        for module, d in sorted(per_module.items()):
            print(f"{module:28s} {'(all)':40s} {d / reads:g}")
        return 0
    if len(argv) in (4, 5) and argv[1] == "callgrind":
        reads = int(argv[3])
        wanted = re.compile(argv[4]) if len(argv) == 5 else None
        for name, n in sorted(callgrind_counts(argv[2]).items()):
            if wanted is None or wanted.search(name):
                print(f"{n / reads:10g}  {name}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
