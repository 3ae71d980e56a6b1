// The exchange's transport, on the runtime's hooks: its own connect (which
// ends as soon as a connect fails, on Windows too), send and receive, every
// wait bounded by one deadline per attempt ("Timeout"), no answer received
// past its bound, no fallback to the process's standard output and input,
// U+007F sent as a character reference, and one log line on what went wrong
// with the connection.
#pragma once

#include <string>

struct soap;

namespace kx {

// Puts the connect, send and receive hooks in place, with the runtime's own
// waits off (they would add a select before every send and receive and count
// the transfer in whole seconds), and the filter of U+007F when the output
// may hold it. The context's record (hsm/transport_state.h) must be in place.
void InstallServiceTransport(struct soap* context, int timeout_seconds, bool filter_output);

// Whether the attempts may connect to `endpoint` (IsUsableEndpoint, with its
// reason in `problem` when not); the host and port of one that may are kept
// for the log lines.
bool AimAtEndpoint(struct soap* context, const std::string& endpoint, std::string* problem);

// An attempt at an endpoint that AimAtEndpoint refused: no socket is opened
// and nothing is written anywhere; the attempt fails with code 28.
void RefuseAttempt(struct soap* context, const std::string& problem);

// The log line of a connection that ended before a complete answer, unless
// the transport already noted what went wrong (or never connected).
void NoteEndedConnection(struct soap* context);

}  // namespace kx
