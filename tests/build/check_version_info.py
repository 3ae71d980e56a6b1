#!/usr/bin/env python3
"""Reads the VERSIONINFO resource back from PE files and checks it.

    check_version_info.py VERSION FILE[=ORIGINAL_FILENAME] ...

Each file must carry a version resource whose fixed file and product versions
and whose FileVersion and ProductVersion strings are VERSION, whose
OriginalFilename is the file's own name (or the one given after '='), and
whose ProductName, FileDescription, CompanyName and LegalCopyright are not
empty. The resource is parsed from the file's bytes, not through Windows.
"""
import os
import struct
import sys

RT_VERSION = 16
REQUIRED = ("FileVersion", "ProductVersion", "ProductName", "FileDescription",
            "CompanyName", "LegalCopyright", "OriginalFilename")


def resource_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_rva == 0:
        raise ValueError("no resource directory")
    table = optional + optional_size
    for i in range(sections):
        _, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if va <= rsrc_rva < va + max(vsize, raw_size):
            return rsrc_rva, raw_ptr + (rsrc_rva - va)
    raise ValueError("resource directory outside every section")


def version_resource(data):
    rva_base, base = resource_section(data)

    def entries(offset):
        named, ids = struct.unpack_from("<12xHH", data, base + offset)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield name, target

    for name, target in entries(0):
        if name == RT_VERSION and target & 0x80000000:
            _, lang_dir = next(entries(target & 0x7FFFFFFF))
            _, leaf = next(entries(lang_dir & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, base + leaf)
            start = base + (rva - rva_base)
            return data[start:start + size]
    raise ValueError("no VERSIONINFO resource")


def parse_block(blob, offset):
    """One VS_VERSIONINFO-style node: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", blob, offset)
    end = offset + length
    key_end = offset + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[offset + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = blob[pos:pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child = parse_block(blob, pos)
        children.append(child)
        pos = (child[4] + 3) & ~3
    return key, value, value_type, children, end


def read_version_info(path):
    with open(path, "rb") as f:
        blob = version_resource(f.read())
    key, fixed, _, children, _ = parse_block(blob, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52 or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("malformed VS_VERSION_INFO")
    ms, ls, pms, pls = struct.unpack_from("<8xIIII", fixed)
    numbers = {"file": (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF),
               "product": (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)}
    strings = {}
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[3]:
                for key, value, _, _, _ in table[3]:
                    strings[key] = value.decode("utf-16-le").rstrip("\0")
    return numbers, strings


def main(argv):
    version = argv[1]
    expected_numbers = tuple(int(n) for n in version.split(".")) + (0,)
    failures = 0
    for argument in argv[2:]:
        path, _, original = argument.partition("=")
        original = original or os.path.basename(path)
        try:
            numbers, strings = read_version_info(path)
        except (ValueError, struct.error, StopIteration) as e:
            print(f"{path}: {e}")
            failures += 1
            continue
        problems = [f"{name} missing or empty" for name in REQUIRED if not strings.get(name)]
        for kind, got in numbers.items():
            if got != expected_numbers:
                problems.append(f"fixed {kind} version {got}, expected {expected_numbers}")
        for name in ("FileVersion", "ProductVersion"):
            if strings.get(name) not in (None, "", version):
                problems.append(f"{name} {strings[name]!r}, expected {version!r}")
        if strings.get("OriginalFilename", original).lower() != original.lower():
            problems.append(f"OriginalFilename {strings['OriginalFilename']!r}, expected {original!r}")
        if problems:
            failures += 1
            print(f"{path}: " + "; ".join(problems))
        else:
            print(f"{os.path.basename(path)}: {strings['FileDescription']} {strings['FileVersion']}, "
                  f"{strings['CompanyName']}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
