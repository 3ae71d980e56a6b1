// The rules of profile strings that both builds apply to text they hold:
// natively to the whole file, on Windows to the entries of a section that
// GetPrivateProfileSectionA gave. They are GetPrivateProfileStringA's (as
// Wine's kernel32 has them, which the platform tests hold this against).
#pragma once

namespace kx::os::profile {

// A byte range of the file or of an argument.
struct Text {
  const char* begin;
  const char* end;
};

// Blanks (space, tab, LF, VT, FF, CR, 0x1A) dropped at both ends. Blank
// bytes are all below 0x40, so they never are the trail byte of a
// double-byte character: trimming byte-wise is safe for GBK.
Text Trim(Text t);

// Names compare with ASCII letters folded; the bytes of a double-byte
// character compare exactly, so a trail byte in 'A'..'Z' is not folded.
bool SameName(Text a, Text b);

// Copies a value: it ends at a NUL, loses one pair of matching quotes
// around it, and is cut to size - 1 bytes, less the first byte of a
// double-byte character that would be split. Returns the bytes copied.
unsigned CopyEntry(Text value, char* buffer, unsigned size);

// Copies a default, which loses its trailing spaces (all but its first
// character) and then follows CopyEntry.
unsigned CopyDefault(const char* default_value, char* buffer, unsigned size);

}  // namespace kx::os::profile
