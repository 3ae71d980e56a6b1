#!/usr/bin/env python3
"""Every component that a release binary contains is listed in the notices.

    check_linked_components.py NOTICES MAP...

From each GNU ld link map: the objects linked directly and the archive
members pulled in (shared libraries are left out: they are not inside the
binary). Each one is traced to its origin: a system file to the Debian
package that installed it (dpkg -S), an archive of this build to the source
it is compiled from. The notices must name that package with the installed
version; kxcard's own code is covered by LICENSE.
"""
import os
import re
import subprocess
import sys

# Archives of this build that hold third-party code: the Debian package that
# the notices must name for them.
BUILT_FROM = {
    "libkx_jsoncpp.a": ("source", "libjsoncpp"),
    "libkx_gsoap.a": ("source", "gsoap"),
    "libkx_hsm_binding.a": ("binary", "gsoap"),          # soapcpp2 output
    "libkx_hsm_binding_server.a": ("binary", "gsoap"),   # soapcpp2 output
}
# Archives and objects of this build with the project's own code only.
OWN = re.compile(r"(^|/)(libkx_(core|config|drivers|hsm|diag|text|platform|process_figures|hsm_derivation|service_answer|kxhost_answers|platform_diagnosis)\.a"
                 r"|CMakeFiles/[^/]+\.dir/.*\.(obj|o|res))$")


def linked_inputs(map_path):
    text = open(map_path, encoding="utf-8", errors="replace").read()
    inputs = set()
    # Before the memory map: "archive(member)" lines at the start of a line,
    # one for each member pulled in.
    head = text.split("\nMemory Configuration", 1)[0]
    for m in re.finditer(r"^([^\s()]+\.a)\([^()\s]+\)$", head, re.M):
        inputs.add(m.group(1))
    for m in re.finditer(r"^LOAD (\S+)$", text, re.M):
        path = m.group(1)
        if re.search(r"\.(o|obj|res)$", path):
            inputs.add(path)
    return inputs


def main(argv):
    notices = open(argv[1], encoding="utf-8").read()
    named = {(kind, name): version for kind, name, version in
             re.findall(r"^\s*Debian (source|binary) package: (\S+) (\S+)", notices, re.M)}
    origins = {}  # (kind, package) -> set of binaries
    system = {}
    problems = []
    for map_path in argv[2:]:
        binary = os.path.basename(map_path)[:-len(".map")]
        build_dir = os.path.dirname(os.path.dirname(os.path.abspath(map_path)))
        for path in linked_inputs(map_path):
            base = os.path.basename(path)
            if not os.path.isabs(path):
                if base in BUILT_FROM:
                    origins.setdefault(BUILT_FROM[base], set()).add(binary)
                elif not OWN.search(path):
                    problems.append(f"{binary}: {path} is built here but neither kxcard's own code "
                                    "nor a known third-party part")
            elif os.path.realpath(path).startswith(os.path.realpath(build_dir) + os.sep):
                problems.append(f"{binary}: {path} is built here but neither kxcard's own code "
                                "nor a known third-party part")
            else:
                system.setdefault(os.path.realpath(path), set()).add(binary)
    if system:
        out = subprocess.run(["dpkg", "-S"] + sorted(system), capture_output=True, text=True).stdout
        owners = {}
        for line in out.splitlines():
            packages, _, path = line.partition(": ")
            owners[path] = packages.split(", ")[0].split(":")[0]
        for path, binaries in system.items():
            package = owners.get(path)
            if package is None:
                problems.append(f"{', '.join(sorted(binaries))}: {path} belongs to no Debian package")
            else:
                origins.setdefault(("binary", package), set()).update(binaries)
    for (kind, package), binaries in sorted(origins.items()):
        if (kind, package) not in named:
            problems.append(f"{', '.join(sorted(binaries))} contain(s) Debian {kind} package {package}, "
                            "which the notices do not list")
            continue
        if kind == "binary":
            installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                                       capture_output=True, text=True).stdout
            if installed != named[(kind, package)]:
                problems.append(f"the notices give {package} {named[(kind, package)]}, "
                                f"the build used {installed}")
        print(f"{kind} package {package} {named[(kind, package)]}: in {', '.join(sorted(binaries))}")
    for p in problems:
        print("MISSING: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
