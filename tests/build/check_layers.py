#!/usr/bin/env python3
"""The build holds the layers: a source of a layer, compiled with exactly the
flags that the build gives it, cannot include a header of a layer it must
not use, and can include its own. Reads the build's compile_commands.json.

    check_layers.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# layer: (a source of it, its own header, headers it must not reach)
LAYERS = {
    "platform": ("platform/posix/module_posix.cpp", "platform/platform.h",
                 ["codes/outcome_codes.h", "text/ansi_wide.h", "diag/diagnostics.h",
                  "drivers/driver_loader.h", "core/read_card.h", "api/kxcard.h"]),
    "text": ("text/json_text.cpp", "text/json_text.h",
             ["diag/diagnostics.h", "config/config_file.h", "drivers/driver_loader.h",
              "hsm/hsm_exchange.h", "core/read_card.h"]),
    "diag": ("diag/diagnostics.cpp", "diag/diagnostics.h",
             ["text/json_text.h", "config/config_file.h", "core/read_card.h"]),
    "config": ("config/config_file.cpp", "config/config_file.h",
               ["drivers/driver_loader.h", "hsm/hsm_exchange.h", "core/read_card.h"]),
    "drivers": ("drivers/driver_loader.cpp", "drivers/driver_loader.h",
                ["config/config_file.h", "hsm/hsm_exchange.h", "core/read_card.h",
                 "api/kxcard.h"]),
    "hsm": ("hsm/hsm_answer.cpp", "hsm/hsm_answer.h",
            ["config/config_file.h", "drivers/driver_loader.h", "core/read_card.h"]),
    # The read flow may use every layer below it and the public header.
    "core": ("core/read_card.cpp", "core/read_card.h", []),
}


def compiles(entry, header, source_dir):
    """True when a file holding only '#include "header"' compiles with the
    entry's command."""
    with tempfile.TemporaryDirectory() as tmp:
        probe = os.path.join(tmp, "probe.cpp")
        with open(probe, "w") as f:
            f.write('#include "%s"\n' % header)
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        command, skip = [], False
        for a in args:
            if skip:
                skip = False
                continue
            if a in ("-o", "-MF", "-MT", "-MQ", "-c"):
                skip = a != "-c"
                continue
            if a in ("-MD", "-MMD") or os.path.abspath(os.path.join(entry["directory"], a)) == \
                    os.path.abspath(os.path.join(source_dir, entry["file"])):
                continue
            command.append(a)
        command += ["-fsyntax-only", probe]
        return subprocess.run(command, cwd=entry["directory"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0


def main():
    build, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    by_file = {os.path.relpath(os.path.join(e["directory"], e["file"]), source_dir): e
               for e in entries}
    failures = 0
    for layer, (source, own, forbidden) in LAYERS.items():
        entry = by_file.get(source)
        if entry is None:
            print("%s: %s is not in the compile database" % (layer, source))
            failures += 1
            continue
        if not compiles(entry, own, source_dir):
            print("%s: its own header %s does not compile" % (layer, own))
            failures += 1
        for header in forbidden:
            if compiles(entry, header, source_dir):
                print("%s: reaches %s" % (layer, header))
                failures += 1
    print("layers: %d checks failed" % failures if failures else "layers: hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
