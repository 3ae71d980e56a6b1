// The tables of code page 936 as Windows converts it, generated at build
// time from the code-page data file that the Windows build's test runtime
// reads too (cmake/cp936_table.py), so that the two builds convert alike:
// the user-defined areas to private-use code points, best-fit characters,
// the single bytes 0x80 and 0xFF.
#pragma once

namespace kx::os::cp936 {

// The default characters: for a UTF-16 unit without a byte form, and for a
// lead byte without its second byte.
extern const unsigned short kDefaultChar;
extern const unsigned short kUniDefaultChar;

// UTF-16 unit of each single byte (0 for a lead byte).
extern const unsigned short kSingle[256];

// The double-byte tables: entry b is the offset of lead byte b's table of
// 256 UTF-16 units in this same array, 0 when b is no lead byte.
extern const unsigned short kDoubleByte[];
extern const unsigned kDoubleByteSize;

// The byte form of each UTF-16 unit: one byte below 0x100, else the lead
// byte in the high byte and the second byte in the low one.
extern const unsigned short kFromWide[65536];

}  // namespace kx::os::cp936
