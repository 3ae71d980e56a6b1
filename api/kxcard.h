/*
 * kxcard: reads a social security card through the attached card reader.
 *
 * Hosts load kxcard.dll (32-bit Windows) or libkxcard.so (Linux) and may call
 * from any thread: calls of the two exports that overlap take their turns
 * (one process-wide lock for the whole of each call, since a reader serves
 * one read at a time). Both exports block the calling thread until they are
 * done, a call that arrives during another also while it waits.
 */
#ifndef KXCARD_H
#define KXCARD_H

/*
 * Version of this header and of the library it comes with (the same release).
 * The build checks that they equal the project's version.
 */
#define KX_VERSION_MAJOR 0
#define KX_VERSION_MINOR 2
#define KX_VERSION_PATCH 0
#define KX_VERSION_STRING "0.2.0"

#if defined(_WIN32)
#define KX_WINAPI __stdcall
#define KX_EXPORT
#else
#define KX_WINAPI
#define KX_EXPORT __attribute__((visibility("default")))
#endif

/*
 * Recommended size in bytes of the buffer passed to KX_ReadCard. The library
 * writes the whole result text without a length limit, so the buffer must hold
 * the longest text it can write: a successful two-step read whose driver
 * records (at most 1023 bytes each) put all their bytes into one field and
 * every byte is a control character written as a six-byte \u escape, the
 * number field counted twice ("IDNum" and "SSNum"):
 *   2 * 1013 * 6 (card record) + 1015 * 6 (first-step record) + members
 *   = 18246 + about 400, rounded up to 20 KiB.
 * An uncommon-character list with entries longer than two bytes can lengthen
 * the text beyond this bound.
 */
#define KX_RESULT_BUFFER_SIZE 20480

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads a card and writes the result text (compact JSON, GBK strings, one
 * final line feed, NUL-terminated) into out. Returns 0 when the card was read,
 * otherwise the error code that the text carries as "errcode". With out NULL
 * the read still runs and nothing is written.
 */
KX_EXPORT int KX_WINAPI KX_ReadCard(char* out);

/*
 * Probes the reader drivers (C calling convention; it takes no arguments,
 * so either convention calls it alike): 0 when a supported reader answered, -998 when a
 * reader driver failed to load, -997 when no supported reader was found.
 * Either export called from the thread that is already inside one of them (a
 * reader driver calling back) returns -995 at once.
 */
KX_EXPORT int TestConnect(void);

#ifdef __cplusplus
}
#endif

#endif /* KXCARD_H */
