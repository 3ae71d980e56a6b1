// The one interface between kxcard's portable core and the operating system.
// platform/win32 implements it with the real Win32 functions; platform/posix
// with substitutes that follow the same rules. Nothing else in the project
// includes windows.h or dlfcn.h.
#pragma once

#include <string>
#include <vector>

namespace kx::os {

// ---- Paths and modules ---------------------------------------------------

// Separator that ends the library directory ('\\' on Windows, '/' elsewhere).
extern const char kPathSeparator;

// Full path of the module (DLL, shared object or executable) that holds the
// given address; empty when it cannot be found.
std::string ModulePathOf(const void* address_in_module);

// True when the path names an existing file or directory.
bool PathExists(const char* path);

// ---- The library's folder --------------------------------------------------
// Where hsmconfig.ini and the reader drivers are: the folder of the library's
// file, separator included. The library's entry point records it once at
// load; a program that links the core statically has no entry point, and
// gets the folder of its own file.

// Records the folder without allocating (it runs under the loader lock on
// Windows); a folder longer than the record holds is not recorded.
void RecordLibraryDirectory(const char* directory);

// The recorded folder, otherwise the folder of the module that holds the
// seam; empty when neither can be found.
std::string LibraryDirectory();

// ---- Driver search directory ----------------------------------------------
// The library's entry point puts the library's folder into the search while
// it is loaded and gives the host's own setting back at unload.

// Makes `directory` part of the search for reader drivers loaded by bare name
// (SetDllDirectoryA on Windows, which affects the whole process); NULL restores
// the default search order.
void SetDriverSearchDirectory(const char* directory);

// ---- Standard streams ----------------------------------------------------------

// Writes a line and its line feed to standard output (to standard error when
// `to_error`) at once, after whatever the host's C runtime stream still
// holds: the bytes that fwrite and fflush would write. Windows writes through
// the C runtime's descriptor in one call (a stream on a console or a
// character device writes a character at a time); elsewhere through the
// stream, flushed.
void WriteStandardLine(bool to_error, const char* line, size_t size);

// ---- Framed standard streams -----------------------------------------------
// For a program that talks in frames on its standard input and output while
// a library it loads writes diagnostic lines to standard output.

// Puts standard input and output into binary mode and keeps standard
// output's descriptor for the frames alone: descriptor 1, where the loaded
// library writes its lines, goes to standard error from here on, or to the
// null device when `discard_lines`. False when it cannot be done.
bool TakeStandardOutputForFrames(bool discard_lines);

// Reads up to `size` bytes of standard input: the count, 0 at its end, -1
// on failure.
long ReadStandardInput(void* buffer, size_t size);

// Writes all the bytes to the output kept by TakeStandardOutputForFrames;
// false when it fails (the reader went away).
bool WriteFramedOutput(const void* data, size_t size);

// ---- Threads -------------------------------------------------------------------

// Runs body(argument) on a detached thread of its own (the Windows build's
// thread model has no std::thread). False when no thread could be started.
bool StartDetachedThread(void (*body)(void*), void* argument);

// A write to a socket or pipe whose reader went away fails instead of ending
// the process (SIGPIPE on POSIX; nothing to do on Windows).
void IgnoreBrokenPipes();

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
// calls of overlapping host threads take their turns. EnterCall waits for
// the lock; it returns false at once, without taking it, when the calling
// thread holds it already (a driver calling back into the library).
// LeaveCall releases a lock that EnterCall took.
bool EnterCall();
void LeaveCall();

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

// Why a reader driver did not load, as far as the system tells.
enum class LoadFailureKind {
  None,
  FileNotThere,       // no such file in the folder searched
  DependencyMissing,  // the file is there; a library it needs is not
  WrongFormat,        // the file is there but is no library of this word size
  Other,              // the system's error says something else
};

struct LibraryLoadFailure {
  std::string system_error;  // the error code and its text, or dlerror
  LoadFailureKind kind = LoadFailureKind::None;
};

// Loads a reader driver from `directory` (ending with kPathSeparator): the
// file <directory><base_name><kLibrarySuffix> by its full path when it is
// there, with its own dependencies looked for beside it first
// (LOAD_WITH_ALTERED_SEARCH_PATH on Windows); a file there that does not load
// is the failure, never replaced by another copy. Only when the file is not
// there is the bare name searched for as LoadDriverLibrary does (deployments
// with a driver installed elsewhere). Null on failure, with `failure`
// filled. Nothing is tested before the load: the file's presence is asked
// only after a failed one.
LibraryHandle LoadDriverLibraryFrom(const std::string& directory, const char* base_name,
                                    LibraryLoadFailure* failure);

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

// ---- A configuration file read once per call ---------------------------------
// hsmconfig.ini is read at every call, but only once: every value of the call
// comes from one ProfileFile. The values follow ReadProfileString's rules
// (GetPrivateProfileStringA's). POSIX reads the file once, when it is a
// regular file of at most kProfileFileLimit bytes, without blocking (a FIFO
// or a device counts as a file without values). Windows reads the prescribed
// values with GetPrivateProfileStringA each and the optional ones from one
// GetPrivateProfileSectionA per section.

// Far above any real configuration (a few hundred bytes).
constexpr long long kProfileFileLimit = 1024 * 1024;

struct ProfileSection {
  std::string name;
  std::string entries;    // "key=value" texts, each ended by NUL
  bool complete = false;  // false: the section did not fit, ask key by key
};

struct ProfileFile {
  std::string path;
  bool exists = false;    // a file or directory is at the path
  bool readable = false;  // POSIX: `content` holds the whole file
  std::string content;
  std::vector<ProfileSection> sections;  // Windows: the sections read so far
};

// The existence test of the path and, natively, the one read of the file.
void OpenProfileFile(const char* path, ProfileFile* file);

// A value the way ReadProfileString gives it. `optional` marks the values
// that may come from a section read once (Windows); the others are read with
// GetPrivateProfileStringA on Windows.
unsigned ReadProfileFileValue(ProfileFile* file, const char* section, const char* key,
                              const char* default_value, char* buffer, unsigned size,
                              bool optional);

// ---- Code pages -----------------------------------------------------------
// Both builds convert code page 936 with Windows' tables (on POSIX generated
// at build time from the same data) and need no memory for a conversion.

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

// ---- TCP connection -----------------------------------------------------------
// The one connection of a service exchange attempt. The wait for a
// non-blocking connect ends as soon as the connect succeeds or fails (Windows
// reports a failed connect in the exception set of select, not as
// writable). A connected socket stays non-blocking: each send and receive
// tries first and waits only when the system has nothing ready, at most
// until the attempt's deadline.

// A socket as the system names it (a SOCKET on Windows, a descriptor
// elsewhere); kNoSocket for none.
using SocketHandle = long long;
constexpr SocketHandle kNoSocket = -1;

// Starts the system's sockets once per process (Windows Sockets 1.1, never
// shut down); true when they are ready. Needed before a host name is looked
// up. Elsewhere there is nothing to start.
bool StartTcp();

// A steady clock in milliseconds, for deadlines.
long long SteadyMilliseconds();

struct TcpConnectSettings {
  bool keep_alive = false;  // SO_KEEPALIVE
  // Positive: the connect ends after this many seconds at the latest;
  // otherwise it waits as long as the system does.
  int timeout_seconds = 0;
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
  const char* failed_option = "";   // "SO_KEEPALIVE", "TCP_NODELAY"
};

// Opens a non-blocking TCP stream socket with TCP_NODELAY and the settings,
// and connects it to the IPv4 address (4 bytes, network order) and port. On
// failure the socket is closed.
TcpConnectResult ConnectTcp(const unsigned char ipv4_address[4], int port,
                            const TcpConnectSettings& settings);

enum class TcpIoStatus {
  Done,      // bytes moved (a receive of 0 bytes: the peer closed the stream)
  Timeout,   // the deadline passed first
  Failed,    // the system refused (`error`)
};

struct TcpIoResult {
  TcpIoStatus status = TcpIoStatus::Failed;
  size_t bytes = 0;  // received, or sent in all
  int error = 0;     // the system's error code of a failure
};

// Receives at most `size` bytes from a connected socket, waiting no later
// than `deadline` (SteadyMilliseconds). `wait_first`: the caller expects
// nothing to be there yet (the first receive after a request) and waits
// before it tries.
TcpIoResult ReceiveTcp(SocketHandle socket, char* buffer, size_t size, long long deadline,
                       bool wait_first);

// Sends all `size` bytes, waiting no later than `deadline` whenever the
// system's buffer is full.
TcpIoResult SendTcp(SocketHandle socket, const char* data, size_t size, long long deadline);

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
