// The HTTP server is the gSOAP runtime's own: it parses the request line and
// the header (each header through the fparsehdr hook, which records what the
// checks below need and bounds the head), reads the body, and calls the
// method hooks (fform for POST, fopt for OPTIONS, fget/fput/... for the
// rest); kxhost only decides and writes the answers.
#include "hosts/kxhost/http_mode.h"

#include <stdsoap2.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <json/json.h>

#include "core/correction_list.h"
#include "hosts/kxhost/library_calls.h"
#include "hosts/kxhost/result_json.h"
#include "hosts/kxhost/web_settings.h"
#include "platform/platform.h"

namespace kx::host {
namespace {

WebSettings g_settings;
std::atomic<int> g_connections{0};
int (*g_runtime_parse_header)(struct soap*, const char*, const char*) = nullptr;
size_t (*g_runtime_receive)(struct soap*, char*, size_t) = nullptr;

// What one request's header said, as the checks need it.
struct Request {
  // The request must have arrived by then.
  std::chrono::steady_clock::time_point deadline;
  std::string host;
  std::string origin;
  std::string content_type;
  bool has_host = false;
  bool has_origin = false;
  bool has_content_type = false;
  bool asks_private_network = false;
  // The connection ended, failed or stalled past the deadline while the
  // runtime read: the head it passed on is incomplete. The runtime reads
  // again after an end (to look for a continued header line), so the end
  // is kept here.
  bool input_ended = false;
  bool answered = false;
};

Request& RequestOf(struct soap* soap) { return *static_cast<Request*>(soap->user); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The media type without its parameters, blanks and case.
std::string MediaType(const std::string& content_type) {
  std::string type = content_type.substr(0, content_type.find(';'));
  const size_t first = type.find_first_not_of(" \t");
  const size_t last = type.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : Lower(type.substr(first, last - first + 1));
}

// The bytes of the request consumed so far (the runtime's count of bytes
// received, less what it holds unread).
size_t Consumed(struct soap* soap) {
  return static_cast<size_t>(soap->count) - (soap->buflen - soap->bufidx);
}

// Answers with a JSON body; the CORS headers only for a checked origin.
int Send(struct soap* soap, int status, const std::string& body, bool allow_origin,
         const std::string& more_headers = "") {
  Request& request = RequestOf(soap);
  request.answered = true;
  // The runtime would name the origin itself (as "*" by default): never.
  soap->cors_origin = nullptr;
  soap->cors_methods = nullptr;
  soap->cors_headers = nullptr;
  soap->keep_alive = 0;
  // The runtime adds "Connection: close" itself.
  std::string headers = "Cache-Control: no-store\r\nVary: Origin";
  if (allow_origin) headers += "\r\nAccess-Control-Allow-Origin: " + request.origin;
  if (!more_headers.empty()) headers += "\r\n" + more_headers;
  soap->http_extra_header = headers.c_str();
  soap->http_content = "application/json; charset=utf-8";
  if (soap_response(soap, SOAP_FILE + status) ||
      (!body.empty() && soap_send_raw(soap, body.data(), body.size())) || soap_end_send(soap))
    return soap->error;
  return SOAP_OK;
}

int SendError(struct soap* soap, int status, const char* reason, bool allow_origin = false,
              const std::string& more_headers = "") {
  return Send(soap, status, ErrorJson(reason), allow_origin, more_headers);
}

enum class Path { Read, TestConnect, Other };

Path PathOf(struct soap* soap) {
  const std::string path = soap->path;
  if (path == "/v1/read") return Path::Read;
  if (path == "/v1/test-connect") return Path::TestConnect;
  return Path::Other;
}

// The checks every request passes first, in this order: the Host (DNS
// rebinding), the origin, the path. False when they pass; otherwise the
// answer was sent and its result is in `*sent`.
bool Refused(struct soap* soap, int* sent, bool check_path = true) {
  Request& request = RequestOf(soap);
  if (request.input_ended) {
    request.answered = true;  // nobody to answer
    *sent = SOAP_EOF;
    return true;
  }
  // Header lines the runtime skips (without a colon) count too.
  if (Consumed(soap) > kMaxHttpHead) {
    *sent = SendError(soap, 431, "the request head is too long");
    return true;
  }
  const std::string port = ":" + std::to_string(g_settings.port);
  const std::string host = Lower(request.host);
  if (!request.has_host || (host != "127.0.0.1" + port && host != "localhost" + port)) {
    *sent = SendError(soap, 421, "the Host header does not name this service");
    return true;
  }
  if (request.has_origin && !OriginAllowed(g_settings, request.origin)) {
    *sent = SendError(soap, 403, "origin not allowed");
    return true;
  }
  if (check_path && PathOf(soap) == Path::Other) {
    *sent = SendError(soap, 404, "no such resource", request.has_origin);
    return true;
  }
  return false;
}

// Any method but POST and OPTIONS, on any path.
int OtherMethod(struct soap* soap) {
  int sent;
  if (Refused(soap, &sent, false)) return sent;
  return SendError(soap, 405, "method not allowed", RequestOf(soap).has_origin,
                   "Allow: POST, OPTIONS");
}

// OPTIONS: the preflight of a listed origin.
int Preflight(struct soap* soap) {
  int sent;
  if (Refused(soap, &sent)) return sent;
  const Request& request = RequestOf(soap);
  std::string headers = "Allow: POST, OPTIONS";
  if (request.has_origin) {
    headers += "\r\nAccess-Control-Allow-Methods: POST\r\n"
               "Access-Control-Allow-Headers: Content-Type\r\n"
               "Access-Control-Max-Age: 600";
    if (request.asks_private_network) headers += "\r\nAccess-Control-Allow-Private-Network: true";
  }
  return Send(soap, 204, std::string(), request.has_origin, headers);
}

bool IsJsonObject(const char* body, size_t length) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  return reader->parse(body, body + length, &value, &errors) && value.isObject();
}

// POST: reads a card or tests the connection.
int Post(struct soap* soap) {
  int sent;
  if (Refused(soap, &sent)) return sent;
  const Request& request = RequestOf(soap);
  const bool cors = request.has_origin;
  if (!request.has_content_type || MediaType(request.content_type) != "application/json")
    return SendError(soap, 415, "the body must be application/json", cors);
  if (soap->length > kMaxHttpBody) return SendError(soap, 413, "the body is too long", cors);
  size_t length = 0;
  const char* body = soap_http_get_body(soap, &length);
  if (body == nullptr && soap->error != SOAP_OK) {
    if (soap->error == SOAP_EOM) return SendError(soap, 413, "the body is too long", cors);
    return soap->error;  // the client went away or stalled: no answer
  }
  if (length > kMaxHttpBody) return SendError(soap, 413, "the body is too long", cors);
  if (body == nullptr || !IsJsonObject(body, length))
    return SendError(soap, 400, "the body must be a JSON object", cors);
  if (PathOf(soap) == Path::TestConnect)
    return Send(soap, 200, TestConnectAnswerJson(TestConnect()), cors);
  const ReadAnswer result = ReadCard();
  std::string json;
  if (!ReadAnswerJson(result.rc, result.text, ReadCorrectionList(), &json))
    return SendError(soap, 500, "the library's result text is not JSON", cors);
  return Send(soap, 200, json, cors);
}

int ParseHeader(struct soap* soap, const char* key, const char* value) {
  Request& request = RequestOf(soap);
  if (Consumed(soap) > kMaxHttpHead) return 431;
  // Every request goes to Post when it is a POST, whatever its type.
  soap->fform = &Post;
  if (soap_tag_cmp(key, "Host") == 0) {
    request.has_host = true;
    request.host = value;
  } else if (soap_tag_cmp(key, "Origin") == 0) {
    request.has_origin = true;
    request.origin = value;
  } else if (soap_tag_cmp(key, "Content-Type") == 0) {
    request.has_content_type = true;
    request.content_type = value;
  } else if (soap_tag_cmp(key, "Access-Control-Request-Private-Network") == 0) {
    request.asks_private_network = soap_tag_cmp(value, "true") == 0;
  }
  return g_runtime_parse_header(soap, key, value);
}

// The runtime's receive, within the request's deadline: a client that sends
// a byte now and then is dropped as one that sends nothing.
size_t Receive(struct soap* soap, char* buffer, size_t size) {
  Request& request = RequestOf(soap);
  if (request.input_ended) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      request.deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) {
    request.input_ended = true;
    return 0;
  }
  soap->recv_timeout = static_cast<int>((left + 999) / 1000);
  const size_t n = g_runtime_receive(soap, buffer, size);
  if (n == 0) request.input_ended = true;
  return n;
}

// One connection: one request, one answer, then the connection closes.
void Serve(void* argument) {
  struct soap* soap = static_cast<struct soap*>(argument);
  Request request;
  request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHttpClientSeconds);
  soap->user = &request;
  const int error = soap_begin_recv(soap);
  if (!request.answered) {
    if (error == 431 || error == SOAP_HDR || error == SOAP_EOM) {
      // A head too long, a header line too long, or more bytes than any
      // request of this service has.
      SendError(soap, 431, "the request head is too long");
    } else if (error == 414) {
      SendError(soap, 414, "the request target is too long");
    } else if (error == 405) {
      OtherMethod(soap);
    } else if (error != SOAP_EOF && error != SOAP_STOP) {
      int sent;
      if (!Refused(soap, &sent)) SendError(soap, 400, "bad request");
    }
    // A client that went away or stalled gets no answer.
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  --g_connections;
}

}  // namespace

int RunHttpMode() {
  os::IgnoreBrokenPipes();
  g_settings = ReadWebSettings(DeploymentFolder() + "hsmconfig.ini");
  struct soap* master = soap_new1(SOAP_IO_DEFAULT);
  if (master == nullptr) return 2;
  g_runtime_parse_header = master->fparsehdr;
  master->fparsehdr = &ParseHeader;
  g_runtime_receive = master->frecv;
  master->frecv = &Receive;
  master->fget = &OtherMethod;
  master->fput = &OtherMethod;
  master->fpatch = &OtherMethod;
  master->fdel = &OtherMethod;
  master->fhead = &OtherMethod;
  master->fopt = &Preflight;
  master->send_timeout = kHttpClientSeconds;
  // Everything a request of this service may hold, and a little more: a
  // larger one ends with SOAP_EOM (431 or 413) before it is read further.
  master->recv_maxlength = kMaxHttpHead + kMaxHttpBody + 1;
#if !defined(_WIN32)
  // A restart binds the port while connections of the last run linger in
  // TIME_WAIT (Windows allows that by itself; there the option would let
  // another program take the port).
  master->bind_flags = SO_REUSEADDR;
#endif
  if (!soap_valid_socket(soap_bind(master, "127.0.0.1", g_settings.port, 16))) {
    std::fprintf(stderr, "kxhost: cannot listen on 127.0.0.1:%d\n", g_settings.port);
    soap_destroy(master);
    soap_end(master);
    soap_free(master);
    return 2;
  }
  std::fprintf(stderr, "kxhost: serving http://127.0.0.1:%d/\n", g_settings.port);
  std::fflush(stderr);
  for (;;) {
    if (!soap_valid_socket(soap_accept(master))) continue;
    if (g_connections.load() >= kMaxHttpConnections) {
      soap_closesock(master);
      continue;
    }
    struct soap* connection = soap_copy(master);
    if (connection == nullptr) {
      soap_closesock(master);
      continue;
    }
    master->socket = SOAP_INVALID_SOCKET;  // the copy owns it now
    ++g_connections;
    if (!os::StartDetachedThread(&Serve, connection)) {
      soap_closesock(connection);
      soap_free(connection);
      --g_connections;
    }
  }
}

}  // namespace kx::host
