// Win32: the facts of a deployment that kxread --diagnose reports.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace kx::os {

// `hex` is written only after the whole file has been hashed; on failure it keeps its old content.
// The sharing flags allow the file to be read while others have it open, even for writing.
bool FileSha256(const char* path, std::string* hex) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Both handles start at 0 so that the cleanup below releases only what was acquired, whichever
  // step failed.
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  // PROV_RSA_AES is the provider type that offers SHA-256, and CRYPT_VERIFYCONTEXT does without a
  // stored key container.
  bool ok = CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES,
                                 CRYPT_VERIFYCONTEXT) != 0 &&
            CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) != 0;
  std::vector<BYTE> chunk(64 * 1024);
  for (DWORD n = 0; ok;) {
    ok = ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) != 0;
    // A successful read of 0 bytes is the end of the file and leaves ok true, so an empty file
    // still gets a digest.
    if (!ok || n == 0) break;
    ok = CryptHashData(hash, chunk.data(), n, 0) != 0;
  }
  BYTE digest[32];
  DWORD size = sizeof digest;
  ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) != 0 && size == 32;
  if (hash != 0) CryptDestroyHash(hash);
  if (provider != 0) CryptReleaseContext(provider, 0);
  CloseHandle(file);
  if (!ok) return false;
  static const char kDigits[] = "0123456789abcdef";
  hex->clear();
  for (BYTE b : digest) {
    *hex += kDigits[b >> 4];
    *hex += kDigits[b & 15];
  }
  return true;
}

std::string FileVersionText(const char* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return std::string();
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path, 0, size, data.data())) return std::string();
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The root block holds the fixed version info. `info` points into `data`, which must therefore
  // live until the text is formatted.
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof *info)
    return std::string();
  char text[64];
  // Each DWORD packs two 16-bit parts, high word first: 0x00020005 in the MS half prints as 2.5.
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu",
                static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
                static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
                static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
                static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
  return text;
}

bool ResolveIpv4(const char* host, unsigned char address[4]) {
  WSADATA data;
  // Winsock counts startups, so this one and the WSACleanup below balance and leave a connection
  // used elsewhere in the process working.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The AF_INET hint limits the results to IPv4, which makes the sockaddr_in cast below valid.
  // Only the first result is used, and `address` stays untouched on failure.
  const bool ok = getaddrinfo(host, nullptr, &hints, &found) == 0 && found != nullptr;
  if (ok) {
    std::memcpy(address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, 4);
    freeaddrinfo(found);
  }
  WSACleanup();
  return ok;
}

void CloseSocket(SocketHandle socket) {
  // kNoSocket is accepted and ignored, so a failed connect result can be passed here too.
  if (socket != kNoSocket) closesocket(static_cast<SOCKET>(socket));
}

}  // namespace kx::os
