#!/usr/bin/env python3
"""Writes the C++ tables of code page 936 for the POSIX conversions from a
code-page data file (the NLS file that Wine's MultiByteToWideChar and
WideCharToMultiByte read for code page 936).

    cp936_table.py DATA_FILE OUTPUT.cpp

The data file is a run of little-endian 16-bit words: a header (its own
length in words first, then the code page, the largest character size, the
default characters and the lead-byte ranges), the offset of the wide table,
256 entries for single bytes, an optional glyph table, the double-byte
tables (256 offsets by lead byte, then 256 entries per lead byte), and one
entry per UTF-16 code unit, best-fit characters included, whose high byte is
the lead byte of a double-byte result.
"""
import struct
import sys


def fail(message):
    sys.exit("cp936_table.py: " + message)


def main():
    if len(sys.argv) != 3:
        fail("usage: cp936_table.py DATA_FILE OUTPUT.cpp")
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if len(data) % 2:
        fail("odd size")
    w = struct.unpack("<%dH" % (len(data) // 2), data)
    header = w[0]
    if header < 13 or w[1] != 936 or w[2] != 2:
        fail("not the double-byte table of code page 936")
    default_char, uni_default_char = w[3], w[4]
    p = header
    wide_at = p + w[p] + 1
    single_at = p + 1
    q = single_at + 256
    if w[q]:
        q += 256  # glyph table
    q += 1  # the glyph table's flag
    if not w[q]:
        fail("no double-byte tables")
    offsets_at = q + 1
    if wide_at + 65536 != len(w) or offsets_at >= wide_at:
        fail("unexpected layout")
    single = w[single_at:single_at + 256]
    offsets = w[offsets_at:wide_at]
    wide = w[wide_at:wide_at + 65536]
    for b in range(256):
        off = offsets[b]
        if off and off + 256 > len(offsets):
            fail("double-byte table of lead byte %02X out of range" % b)

    def words(values):
        lines = []
        for i in range(0, len(values), 16):
            lines.append("  " + ",".join("0x%04X" % v for v in values[i:i + 16]) + ",")
        return "\n".join(lines)

    out = []
    out.append("// Generated at build time by cmake/cp936_table.py from the code-page data")
    out.append("// file of code page 936; not to be edited.")
    out.append('#include "platform/posix/charset_table_posix.h"')
    out.append("")
    out.append("namespace kx::os::cp936 {")
    out.append("")
    out.append("const unsigned short kDefaultChar = 0x%04X;" % default_char)
    out.append("const unsigned short kUniDefaultChar = 0x%04X;" % uni_default_char)
    out.append("")
    out.append("const unsigned short kSingle[256] = {")
    out.append(words(single))
    out.append("};")
    out.append("")
    out.append("const unsigned short kDoubleByte[%d] = {" % len(offsets))
    out.append(words(offsets))
    out.append("};")
    out.append("const unsigned kDoubleByteSize = %d;" % len(offsets))
    out.append("")
    out.append("const unsigned short kFromWide[65536] = {")
    out.append(words(wide))
    out.append("};")
    out.append("")
    out.append("}  // namespace kx::os::cp936")
    text = "\n".join(out) + "\n"
    try:
        with open(sys.argv[2], "r") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(sys.argv[2], "w") as f:
        f.write(text)


main()
