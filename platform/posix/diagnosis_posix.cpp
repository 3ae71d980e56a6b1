// POSIX: the facts of a deployment that kxread --diagnose reports.
#include <arpa/inet.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

// Gathers facts about a file and a host. The digest comes from a spawned sha256sum whose output is
// read through a pipe, and the address from getaddrinfo. Both lookups return false on failure and
// leave their output argument untouched.
extern char** environ;

namespace kx::os {

bool FileSha256(const char* path, std::string* hex) {
  // The system's own tool: "<64 digits>  <path>" on its standard output.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01 /* O_WRONLY */, 0);
  char tool[] = "sha256sum";
  // Ends option parsing, so a path that begins with '-' is still taken as a file name.
  char separator[] = "--";
  std::string file = path;
  char* argv[] = {tool, separator, &file[0], nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, tool, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or the reads below would never see end of file.
  close(pipe_fds[1]);
  char digits[64];
  size_t got = 0;
  while (spawned == 0 && got < sizeof digits) {
    const ssize_t n = read(pipe_fds[0], digits + got, sizeof digits - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // The rest of the line (the path) is not needed.
  char rest[256];
  // Reading on to end of file lets the child finish its line; closing the pipe early could end it
  // by SIGPIPE and lose a good digest.
  while (spawned == 0 && read(pipe_fds[0], rest, sizeof rest) > 0) {
  }
  close(pipe_fds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || got != sizeof digits)
    return false;
  const auto not_hex = [](char c) { return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')); };
  if (std::any_of(digits, digits + sizeof digits, not_hex)) return false;
  hex->assign(digits, sizeof digits);
  return true;
}

std::string FileVersionText(const char*) { return std::string(); }

bool ResolveIpv4(const char* host, unsigned char address[4]) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::memcpy(address, &in->sin_addr, 4);
  freeaddrinfo(found);
  return true;
}

void CloseSocket(SocketHandle socket) {
  if (socket != kNoSocket) close(static_cast<int>(socket));
}

}  // namespace kx::os
