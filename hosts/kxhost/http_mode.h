// kxhost --http: the local web service for web pages, on 127.0.0.1 only,
// port [Web] Port of the deployment's hsmconfig.ini.
//
//   POST /v1/read           {"rc":<rc>,"result":<the result document>}
//   POST /v1/test-connect   {"rc":<rc>}
//
// with Content-Type application/json and a JSON object as the body ({}).
// An origin must be listed in [Web] AllowedOrigins; a request without an
// Origin (a local program) is served. Other Host headers get 421, other
// methods 405, other media types 415, refused origins 403, a body over 4 KiB
// 413, a head over 16 KiB 431; every answer has Cache-Control: no-store and
// a JSON body ({"error":"<reason>"} for the failures).
#pragma once

namespace kx::host {

constexpr unsigned kMaxHttpHead = 16 * 1024;
constexpr unsigned kMaxHttpBody = 4 * 1024;
// A client that sends its request slower than this is dropped.
constexpr int kHttpClientSeconds = 10;
// Connections served at once; more are closed at once.
constexpr int kMaxHttpConnections = 16;

// Serves until the process is ended; exit status 2 when the port cannot be
// bound.
int RunHttpMode();

}  // namespace kx::host
