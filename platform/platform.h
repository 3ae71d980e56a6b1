// The one interface between kxcard's portable core and the operating system.
// platform/win32 implements it with the real Win32 functions; platform/posix
// with substitutes that follow the same rules. Nothing else in the project
// includes windows.h or dlfcn.h.
#pragma once

#include <string>

namespace kx::os {

// ---- Paths and modules ---------------------------------------------------

// Separator that ends the library directory ('\\' on Windows, '/' elsewhere).
extern const char kPathSeparator;

// Full path of the module (DLL, shared object or executable) that holds the
// given address; empty when it cannot be found.
std::string ModulePathOf(const void* address_in_module);

// True when the path names an existing file or directory.
bool PathExists(const char* path);

// ---- Driver search directory ----------------------------------------------
// The library's entry point puts the library's folder into the search while
// it is loaded and gives the host's own setting back at unload.

// Makes `directory` part of the search for reader drivers loaded by bare name
// (SetDllDirectoryA on Windows, which affects the whole process); NULL restores
// the default search order.
void SetDriverSearchDirectory(const char* directory);

// The directory set above, empty when none is set. Used by tests.
std::string DriverSearchDirectory();

// ---- Standard streams ----------------------------------------------------------

// Writes a line and its line feed to standard output (to standard error when
// `to_error`) at once, after whatever the host's C runtime stream still
// holds: the bytes that fwrite and fflush would write. Windows writes through
// the C runtime's descriptor in one call (a stream on a console or a
// character device writes a character at a time); elsewhere through the
// stream, flushed.
void WriteStandardLine(bool to_error, const char* line, size_t size);

// ---- Log files ---------------------------------------------------------------

// True when the path does not depend on the current directory: a drive
// letter with a separator, or a network path, on Windows; "/..." elsewhere.
bool IsAbsolutePath(const char* path);

// Size in bytes of the file at the path, -1 when there is none.
long long FileSize(const char* path);

// Appends the bytes to the file at the path, created when missing, in one
// write: writers in several processes interleave whole writes. False when it
// cannot be opened or written.
bool AppendToFile(const char* path, const char* data, size_t size);

// Renames a file, replacing one of the new name. False on failure.
bool RenameReplacing(const char* from, const char* to);

// The local time as "YYYY-MM-DD hh:mm:ss.mmm".
std::string LocalTimestamp();

unsigned long ProcessId();

// The value of an environment variable of the process (the system's own
// block on Windows, so that a host's SetEnvironmentVariable counts); empty
// when it is not set.
std::string EnvironmentText(const char* name);

// ---- Calls of the library ---------------------------------------------------

// One process-wide lock held for the whole of each export's call, so that
// calls of overlapping host threads take their turns. Not recursive.
void LockCalls();
void UnlockCalls();

// ---- Dynamic libraries ----------------------------------------------------

using LibraryHandle = void*;

// The suffix of a dynamic library's file: ".dll" on Windows, ".so" elsewhere.
extern const char kLibrarySuffix[];

// Loads a reader driver by its base name ("SSCardDriver_MH_KX") with
// kLibrarySuffix, with the system's search order and the driver search
// directory. Null when it cannot be loaded;
// then `failure`, when given, receives the system's description (the error
// code and its text, or dlerror).
LibraryHandle LoadDriverLibrary(const char* base_name, std::string* failure = nullptr);

// Loads a library by its full path (hosts and tests). Null on failure; then
// `failure`, when given, receives the system's description as for
// LoadDriverLibrary.
LibraryHandle LoadLibraryAt(const char* path, std::string* failure = nullptr);

// Address of an exported symbol, null when the library lacks it.
void* FindSymbol(LibraryHandle library, const char* name);

void FreeLibraryHandle(LibraryHandle library);

// ---- Profile strings ------------------------------------------------------

// GetPrivateProfileStringA: copies the value of key in section of the INI file
// at path into buffer (at most size - 1 characters, NUL-terminated), or
// default_value when the section or key is missing. Returns the characters
// copied, terminating NUL not counted.
unsigned ReadProfileString(const char* section, const char* key,
                           const char* default_value, char* buffer,
                           unsigned size, const char* path);

// ---- Code pages -----------------------------------------------------------
// POSIX needs memory for a conversion (an iconv descriptor) and throws
// std::bad_alloc when there is none; the Win32 functions need none.

enum class Charset {
  Ansi,  // the system's ANSI code page (GBK on POSIX)
  Gbk,   // code page 936
  Utf8,
};

// MultiByteToWideChar with flags 0: converts `length` bytes (no terminator is
// implied) and returns the wide units written, or needed when wide_size is 0;
// 0 on failure. Invalid input is substituted, never reported.
int MultiByteToWide(Charset charset, const char* text, int length,
                    wchar_t* wide, int wide_size);

// WideCharToMultiByte with flags 0 and no default character of its own:
// returns the bytes written, or needed when size is 0; 0 on failure.
// Characters the code page lacks become its default character.
int WideToMultiByte(Charset charset, const wchar_t* wide, int length,
                    char* text, int size);

// ---- TCP connect -------------------------------------------------------------
// The connect of the service exchange. The wait for a non-blocking connect
// ends as soon as the connect succeeds or fails: Windows reports a failed
// connect in the exception set of select, not as writable.

// A socket as the system names it (a SOCKET on Windows, a descriptor
// elsewhere); kNoSocket for none.
using SocketHandle = long long;
constexpr SocketHandle kNoSocket = -1;

struct TcpConnectSettings {
  int send_buffer = 0;      // SO_SNDBUF when positive
  int receive_buffer = 0;   // SO_RCVBUF when positive
  bool keep_alive = false;  // SO_KEEPALIVE
  // Positive: the connect does not block and ends after this many seconds
  // at the latest; otherwise a blocking connect.
  int timeout_seconds = 0;
  bool non_blocking = false;  // the socket's mode once connected
};

enum class TcpConnectStage {
  Connected,
  Startup,    // Windows Sockets could not be started
  Socket,     // no socket
  Option,     // an option could not be set (which one: `failed_option`)
  Connect,    // the connect failed (refused, unreachable, ...)
  Timeout,    // neither success nor failure within the timeout
};

struct TcpConnectResult {
  TcpConnectStage stage = TcpConnectStage::Socket;
  SocketHandle socket = kNoSocket;  // the connected socket, else kNoSocket
  int error = 0;                    // the system's error code of a failure
  const char* failed_option = "";   // "SO_SNDBUF", "TCP_NODELAY", ...
};

// Opens a TCP stream socket with TCP_NODELAY and the settings, and connects
// it to the IPv4 address (4 bytes, network order) and port. On failure the
// socket is closed.
TcpConnectResult ConnectTcp(const unsigned char ipv4_address[4], int port,
                            const TcpConnectSettings& settings);

// The system's description of a socket error code (FormatMessageA, or
// strerror), NUL-terminated in buffer.
void SocketErrorText(int error, char* buffer, size_t size);

// ---- Facts of a deployment (kxread --diagnose) -----------------------------
// In the static library kx_platform_diagnosis, linked by the tools only.

// The SHA-256 of a file as 64 lower-case hexadecimal digits (CryptoAPI on
// Windows, the system's sha256sum elsewhere). False when it cannot be made.
bool FileSha256(const char* path, std::string* hex);

// The file version of a Windows version resource ("1.2.3.4"); empty when the
// file has none (always elsewhere).
std::string FileVersionText(const char* path);

// The IPv4 address of a host name or dotted address, 4 bytes in network
// order. False when it does not resolve.
bool ResolveIpv4(const char* host, unsigned char address[4]);

void CloseSocket(SocketHandle socket);

// ---- Correction list source -------------------------------------------------

// The text of a string value under a predefined registry root (0 HKCR,
// 1 HKCU, ... 9), as wide text up to its first zero unit; empty when the root
// is unknown, the key or value is missing, or the value is not REG_SZ. The
// caller converts it (entry by entry, so that characters the code page lacks
// can be left out). POSIX knows root 1 only and reads the UTF-8 file
// $XDG_CONFIG_HOME/<key path with '/' for '\\', "Software\\" dropped>/<value>.
std::wstring ReadRegistryText(int root, const char* key_path, const char* value_name);

}  // namespace kx::os
