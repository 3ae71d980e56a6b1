// HostName and Port as the configuration may hold them (the input up to its
// first line feed is the host, the rest the port), in the endpoint URL the
// configuration builds. The real exchange runs with its connect replaced by
// a stand-in that records where it would connect and opens nothing. Checked:
// a connect goes to the configured host and port and nowhere else, only for
// an endpoint the exchange accepts; nothing is written to standard output
// and nothing read from standard input; every failure is code 28 with its
// message.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "fuzz/fuzz_check.h"
#include "hsm/hsm_exchange.h"
#include "hsm/service_endpoint.h"
#include "soapH.h"

namespace {

struct Connects {
  int count = 0;
  std::string host;
  int port = 0;
};

Connects g_connects;

void RecordConnects(struct soap* context, void*) {
  context->fopen = [](struct soap* soap, const char*, const char* host, int port) -> SOAP_SOCKET {
    ++g_connects.count;
    g_connects.host = host;
    g_connects.port = port;
    soap->error = SOAP_TCP_ERROR;
    return SOAP_INVALID_SOCKET;
  };
}

// Bytes waiting in a pipe.
int Pending(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string host = input.substr(0, split);
  const std::string port = split == std::string::npos ? std::string() : input.substr(split + 1);
  const std::string endpoint = kx::BuildEndpointUrl(host, port);

  // Standard output and input as pipes: input holds one byte that nothing
  // may take, output must stay empty.
  int out[2], in[2];
  FUZZ_CHECK(pipe(out) == 0 && pipe(in) == 0);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  FUZZ_CHECK(write(in[1], "x", 1) == 1);
  const int saved_out = dup(1), saved_in = dup(0);
  dup2(out[1], 1);
  dup2(in[0], 0);

  g_connects = Connects{};
  kx::HsmServiceOptions options;
  options.customize = RecordConnects;
  kx::Diagnostics quiet;
  quiet.console = false;
  options.diagnostics = &quiet;
  std::vector<char> message(kx::kHsmMessageSize, '\0');
  const int code = kx::HsmServiceExchange({}, endpoint, options, message.data());

  dup2(saved_out, 1);
  dup2(saved_in, 0);
  close(saved_out);
  close(saved_in);
  const int written = Pending(out[0]);
  const int left = Pending(in[0]);
  for (int fd : {out[0], out[1], in[0], in[1]}) close(fd);

  FUZZ_CHECK(written == 0);
  FUZZ_CHECK(left == 1);
  FUZZ_CHECK(code == 28);
  FUZZ_CHECK(std::string(message.data()) == kx::ExchangeFailureMessage(28));
  const bool usable = kx::IsUsableEndpoint(endpoint);
  FUZZ_CHECK(g_connects.count == (usable ? 2 : 0));
  if (g_connects.count > 0) {
    FUZZ_CHECK(g_connects.host == host);
    FUZZ_CHECK(g_connects.port == std::atoi(port.c_str()));
    FUZZ_CHECK(g_connects.port >= 1 && g_connects.port <= 65535);
  }
  return 0;
}
