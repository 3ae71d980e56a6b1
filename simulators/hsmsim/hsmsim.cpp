// hsmsim: a simulated encryption-machine service on the local machine, for
// trying the library's encryption-machine mode and for the tests. It serves
// callBusiness_fzyw (SOAP 1.1, document/literal) with the generated server
// side, one connection at a time, and answers with the results of
// DeriveHsmResult; the service's other operations answer with a SOAP fault.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "hsm/service_namespaces.h"
#include "platform/platform.h"
#include "soapH.h"
#include "simulators/service/request_answer.h"

namespace {

using kx::kDefaultFaultNamespace;
using kx::kDefaultTargetNamespace;

// Runs a single-threaded SOAP server: main parses the options, binds the socket, then accepts one
// connection at a time and hands it to soap_serve, which calls one of the __ns1__ functions. The
// callBusiness_fzyw operation converts the wide request text to UTF-8, lets AnswerFzyw build the
// reply and returns it as wide text in the context's memory; the other operations go through
// NotOffered. Operations and main loop share one Server through soap->user, which must be set
// before the first soap_serve. CountRequest updates it, and the loop reads it between connections
// to decide whether to stop.
constexpr int kAcceptTimeoutSeconds = 1;  // how often the stop conditions are checked
constexpr int kIoTimeoutSeconds = 5;      // each wait on a connected client

// A signal handler may portably write little more than a volatile sig_atomic_t, so the stop
// request is a bare flag that the loop polls.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStopSignal(int) { g_stop = 1; }

struct Options {
  std::string host = "127.0.0.1";
  int port = 9006;
  std::string port_file;
  std::string target_namespace = kDefaultTargetNamespace;
  std::string fault_namespace = kDefaultFaultNamespace;
  long max_requests = 0;  // 0: unlimited
  long idle_exit = 0;     // seconds without a request; 0: never
};

// Per-run state, reached from the operations through soap->user.
struct Server {
  // Counts calls that reached an operation, including those answered with a fault or with RETCODE
  // -1.
  long requests = 0;
  std::time_t last_request = 0;
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: hsmsim [--host HOST] [--port PORT] [--port-file PATH]\n"
               "              [--namespace URI] [--fault-namespace URI]\n"
               "              [--max-requests N] [--idle-exit SECONDS]\n"
               "Simulated encryption-machine service: answers callBusiness_fzyw at\n"
               "http://HOST:PORT/WebServiceTz/services/callBusiness.\n"
               "  --host HOST            address to listen on (127.0.0.1)\n"
               "  --port PORT            TCP port (9006); 0 picks a free one\n"
               "  --port-file PATH       also write the port number into PATH\n"
               "  --namespace URI        target namespace (%s)\n"
               "  --fault-namespace URI  fault detail namespace (%s)\n"
               "  --max-requests N       stop after N requests (0: never)\n"
               "  --idle-exit SECONDS    stop after SECONDS without a request (0: never)\n",
               kDefaultTargetNamespace, kDefaultFaultNamespace);
}

// Accepts a whole decimal number from 0 to max and leaves value untouched otherwise. With max
// 65535, "70000", "80x", "-1" and "" are all refused; a number too big for long comes back from
// strtol as LONG_MAX, which is above the limits used here.
bool ParseNumber(const char* text, long max, long& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > max) return false;
  value = v;
  return true;
}

// 0 on success, 1 after --help, 2 on a bad command line.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintUsage(stdout);
      return 1;
    }
    // Options from here on take a value, so --help has to be tested first. The name is not known
    // yet, which is why the message covers both an unknown last option and a known one without its
    // value.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "hsmsim: unknown option or missing value: %s\n", arg);
      return 2;
    }
    // The next argument is taken as the value even if it looks like an option: "--host --port"
    // sets the host to "--port".
    const char* value = argv[++i];
    long number = 0;
    bool ok = true;
    if (std::strcmp(arg, "--host") == 0) {
      options.host = value;
    } else if (std::strcmp(arg, "--port") == 0) {
      ok = ParseNumber(value, 65535, number);
      options.port = static_cast<int>(number);
    } else if (std::strcmp(arg, "--port-file") == 0) {
      options.port_file = value;
    } else if (std::strcmp(arg, "--namespace") == 0) {
      options.target_namespace = value;
    } else if (std::strcmp(arg, "--fault-namespace") == 0) {
      options.fault_namespace = value;
    } else if (std::strcmp(arg, "--max-requests") == 0) {
      ok = ParseNumber(value, 1000000000L, options.max_requests);
    } else if (std::strcmp(arg, "--idle-exit") == 0) {
      ok = ParseNumber(value, 1000000000L, options.idle_exit);
    } else {
      std::fprintf(stderr, "hsmsim: unknown option: %s\n", arg);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "hsmsim: bad value for %s: %s\n", arg, value);
      return 2;
    }
  }
  return 0;
}

// The port the master socket is bound to (the chosen one after --port 0);
// 0 when it cannot be read.
int BoundPort(SOAP_SOCKET master) {
  struct sockaddr_in address;
  SOAP_SOCKLEN_T length = sizeof(address);
  std::memset(&address, 0, sizeof(address));
  if (getsockname(master, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// Written whole under a temporary name first, so that a reader never sees a
// partial number.
bool WritePortFile(const std::string& path, int port) {
  const std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fprintf(f, "%d\n", port) > 0;
  // fclose comes first in the condition so the file is closed even after a failed write; its
  // result counts because buffered data may fail to reach the disk only then.
  if (std::fclose(f) != 0 || !written) return false;
  // For a moment no file exists under the final name, so a waiting reader must take a missing file
  // as "not ready yet". The result is ignored because there is often nothing to remove.
  std::remove(path.c_str());  // rename does not replace a file on Windows
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Converts in two passes: the first call, without a buffer, asks for the size, and the second
// fills the string. Empty input and a failed conversion both give an empty string.
std::string WideToUtf8(const wchar_t* wide) {
  const int length = static_cast<int>(std::wcslen(wide));
  if (length == 0) return std::string();
  const int size = kx::os::WideToMultiByte(kx::os::Charset::Utf8, wide, length, nullptr, 0);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  const int n = kx::os::WideToMultiByte(kx::os::Charset::Utf8, wide, length, &text[0], size);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// The UTF-8 text as wide text in the context's memory (freed by soap_end
// after the answer is sent); null when out of memory.
wchar_t* Utf8ToSoapWide(struct soap* soap, const std::string& text) {
  const int length = static_cast<int>(text.size());
  const int units =
      length == 0 ? 0 : kx::os::MultiByteToWide(kx::os::Charset::Utf8, text.data(), length, nullptr, 0);
  // The extra unit holds the terminator, so even empty text gets a valid one-unit string and null
  // can only mean that memory ran out.
  wchar_t* wide = static_cast<wchar_t*>(soap_malloc(soap, (static_cast<size_t>(units) + 1) * sizeof(wchar_t)));
  if (wide == nullptr) return nullptr;
  const int n =
      units == 0 ? 0 : kx::os::MultiByteToWide(kx::os::Charset::Utf8, text.data(), length, wide, units);
  wide[n > 0 ? n : 0] = L'\0';
  return wide;
}

// Each operation calls this once per call; the --max-requests and --idle-exit checks in main
// depend on it. It needs soap->user to point to a Server.
void CountRequest(struct soap* soap) {
  Server* server = static_cast<Server*>(soap->user);
  ++server->requests;
  server->last_request = std::time(nullptr);
}

int NotOffered(struct soap* soap, const char* operation) {
  CountRequest(soap);
  std::printf("request %s -> fault: operation not offered\n", operation);
  std::fflush(stdout);
  // This returns SOAP_FAULT, which makes soap_serve send a fault to the client and which main does
  // not print as a server error.
  return soap_receiver_fault(soap, "operation not offered", operation);
}

}  // namespace

// ---- The service's operations (called by the generated soap_serve) --------

int __ns1__callBusiness_USCOREfzyw(struct soap* soap, _ns1__callBusiness_USCOREfzyw* request,
                                   _ns1__callBusiness_USCOREfzywResponse& response) {
  CountRequest(soap);
  std::string text;
  // Keeps a missing element apart from an empty one: without in0 the answer is "request text
  // missing", while an empty in0 gives "ROOT missing".
  const bool has_text = request != nullptr && request->in0 != nullptr;
  if (has_text) text = WideToUtf8(request->in0);
  const kx::sim::FzywAnswer answer = kx::sim::AnswerFzyw(has_text ? &text : nullptr);
  if (answer.retcode == 1) {
    std::printf("request QHDM=<%s> SJS1=<%s> SJS3=<%s> -> RETCODE 1\n", answer.request.qhdm.c_str(),
                answer.request.in_divisor.c_str(), answer.request.out_divisor.c_str());
  } else {
    std::printf("request rejected -> RETCODE %d (%s)\n", answer.retcode, answer.reason.c_str());
  }
  std::fflush(stdout);
  // A rejected request also returns SOAP_OK, since its RETCODE -1 travels inside an ordinary
  // response rather than as a SOAP fault.
  response.out = Utf8ToSoapWide(soap, answer.text);
  if (response.out == nullptr) return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __ns1__callBusinessReturn(struct soap* soap, _ns1__callBusinessReturn*,
                              _ns1__callBusinessReturnResponse&) {
  return NotOffered(soap, "callBusinessReturn");
}
int __ns1__yh_USCOREsocket(struct soap* soap, _ns1__yh_USCOREsocket*, _ns1__yh_USCOREsocketResponse&) {
  return NotOffered(soap, "yh_socket");
}
int __ns1__callBusinessPhoto(struct soap* soap, _ns1__callBusinessPhoto*,
                             _ns1__callBusinessPhotoResponse&) {
  return NotOffered(soap, "callBusinessPhoto");
}
int __ns1__callBusiness_USCOREapply(struct soap* soap, _ns1__callBusiness_USCOREapply*,
                                    _ns1__callBusiness_USCOREapplyResponse&) {
  return NotOffered(soap, "callBusiness_apply");
}
int __ns1__callBusiness_USCOREaddzp(struct soap* soap, _ns1__callBusiness_USCOREaddzp*,
                                    _ns1__callBusiness_USCOREaddzpResponse&) {
  return NotOffered(soap, "callBusiness_addzp");
}
int __ns1__callBusinessInfo(struct soap* soap, _ns1__callBusinessInfo*, _ns1__callBusinessInfoResponse&) {
  return NotOffered(soap, "callBusinessInfo");
}
int __ns1__callBusiness_USCOREnb(struct soap* soap, _ns1__callBusiness_USCOREnb*,
                                 _ns1__callBusiness_USCOREnbResponse&) {
  return NotOffered(soap, "callBusiness_nb");
}
int __ns1__callBusiness_USCOREnb_USCOREaccept(struct soap* soap, _ns1__callBusiness_USCOREnb_USCOREaccept*,
                                              _ns1__callBusiness_USCOREnb_USCOREacceptResponse&) {
  return NotOffered(soap, "callBusiness_nb_accept");
}
int __ns1__callBusinessList(struct soap* soap, _ns1__callBusinessList*, _ns1__callBusinessListResponse&) {
  return NotOffered(soap, "callBusinessList");
}
int __ns1__callBusinessSocket(struct soap* soap, _ns1__callBusinessSocket*,
                              _ns1__callBusinessSocketResponse&) {
  return NotOffered(soap, "callBusinessSocket");
}
int __ns1__call_USCOREjson(struct soap* soap, _ns1__call_USCOREjson*, _ns1__call_USCOREjsonResponse&) {
  return NotOffered(soap, "call_json");
}
int __ns1__callBusiness_USCOREtrans(struct soap* soap, _ns1__callBusiness_USCOREtrans*,
                                    _ns1__callBusiness_USCOREtransResponse&) {
  return NotOffered(soap, "callBusiness_trans");
}

// ---- Main loop ---------------------------------------------------------------

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, options);
  if (parsed == 1) return 0;
  // ParseOptions has already printed the specific complaint, so only the usage text is added here.
  if (parsed != 0) {
    PrintUsage(stderr);
    return 2;
  }

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  // The context keeps a pointer to this table, so the object must stay alive until soap_done.
  const kx::ServiceNamespaces namespaces =
      kx::MakeServiceNamespaces(options.target_namespace.c_str(), options.fault_namespace.c_str());

  Server server;
  // Starts the idle clock at startup; left at 0, the first --idle-exit check would see a huge idle
  // time and stop at once.
  server.last_request = std::time(nullptr);

  struct soap soap;
  soap_init(&soap);
  soap_set_namespaces(&soap, namespaces.table);
  soap.user = &server;
  soap.accept_timeout = kAcceptTimeoutSeconds;
  // With a single thread, a client that goes silent would otherwise hold up all other clients and
  // the stop checks as well.
  soap.recv_timeout = kIoTimeoutSeconds;
  soap.send_timeout = kIoTimeoutSeconds;
  soap.transfer_timeout = kIoTimeoutSeconds;
#ifndef _WIN32
  // A restart on the same port must not wait for the old connections'
  // TIME_WAIT (on Windows the flag would let another program take the port).
  soap.bind_flags = SO_REUSEADDR;
#endif

  int status = 0;
  // The backlog of 16 lets further clients queue while one connection is being served.
  if (!soap_valid_socket(soap_bind(&soap, options.host.c_str(), options.port, 16))) {
    std::fprintf(stderr, "hsmsim: cannot listen on %s:%d\n", options.host.c_str(), options.port);
    soap_print_fault(&soap, stderr);
    status = 1;
  } else {
    // Read back from the socket because options.port is still 0 after --port 0. The port file is
    // written only once the socket is listening, so whoever reads the number can connect.
    const int port = BoundPort(soap.master);
    if (!options.port_file.empty() && !WritePortFile(options.port_file, port)) {
      std::fprintf(stderr, "hsmsim: cannot write the port file %s\n", options.port_file.c_str());
      status = 1;
    } else {
      std::printf("hsmsim listening on %s:%d\n", options.host.c_str(), port);
      // Flushed at once so that a program reading the output through a pipe sees the line while
      // the server runs.
      std::fflush(stdout);
    }
  }

  while (status == 0 && !g_stop) {
    // Tested before accepting: with --max-requests 3, the pass after the third counted request
    // ends the loop without waiting for another client.
    if (options.max_requests > 0 && server.requests >= options.max_requests) break;
    // Reached at least after each accept timeout, so an idle server stops about a second after the
    // limit at the latest.
    if (options.idle_exit > 0 && std::time(nullptr) - server.last_request >= options.idle_exit) {
      std::printf("hsmsim: no request for %ld s, stopping\n", options.idle_exit);
      break;
    }
    if (!soap_valid_socket(soap_accept(&soap))) {
      // errnum 0: the accept timeout, a chance to check the stop conditions.
      if (soap.errnum != 0 && !g_stop) soap_print_fault(&soap, stderr);
      continue;
    }
    // SOAP_FAULT means an answer was sent as a fault, which is expected here; other errors, such
    // as a broken connection, are reported and the loop goes on.
    if (soap_serve(&soap) != SOAP_OK && soap.error != SOAP_FAULT) soap_print_fault(&soap, stderr);
    // Frees this request's data, including response.out, so it must come after soap_serve has sent
    // the answer. soap_destroy has to precede soap_end, which releases the memory that the managed
    // C++ objects are tracked in.
    soap_destroy(&soap);
    soap_end(&soap);
  }
  if (g_stop) std::printf("hsmsim: stopped by signal\n");
  std::fflush(stdout);

  // Startup failures reach this point too, with the loop skipped by status 1, so the context is
  // released on both paths.
  soap_destroy(&soap);
  soap_end(&soap);
  soap_done(&soap);
  return status;
}
