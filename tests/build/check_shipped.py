#!/usr/bin/env python3
"""The repairs of shipped binaries (shipped/) reach a target only when its
CMake code asks for them with kx_shipped_binary: every object compiled from
shipped/ belongs to a target of the build's list of those that asked, and in
a build where repairs apply (Windows, self-contained Linux) the library has
them.

    check_shipped.py BUILD_DIR SOURCE_DIR APPLIES   (1: a Windows or
                                                    self-contained build)
"""
import json
import os
import re
import shlex
import sys


def target_of(entry):
    """The CMake target an entry of compile_commands.json compiles for."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = args[args.index("-o") + 1] if "-o" in args else ""
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
    return m.group(1) if m else None


def main():
    build, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    with open(os.path.join(build, "shipped-targets.txt")) as f:
        asked = {line.strip() for line in f if line.strip()}
    shipped = os.path.join(source_dir, "shipped") + os.sep
    failures = 0
    reached = set()
    for e in entries:
        path = os.path.abspath(os.path.join(e["directory"], e["file"]))
        if not path.startswith(shipped):
            continue
        target = target_of(e)
        reached.add(target)
        if target not in asked:
            print("%s compiles %s without asking" % (target, os.path.relpath(path, source_dir)))
            failures += 1
    if not asked:
        print("no target asks for the repairs")
        failures += 1
    if sys.argv[3] == "1" and "kxcard" not in reached:
        print("kxcard: the repairs of this build are missing")
        failures += 1
    print("shipped repairs: %d targets ask, %d compile them, %d without asking"
          % (len(asked), len(reached), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
