// The service's answer served from memory in place of a connection, for the
// exchange's tests and fuzz target: set HsmServiceOptions::customize to
// ServeFromMemory and customize_data to a MemoryTransport. "Connecting"
// opens nothing, what is sent is dropped, and each attempt receives the same
// bytes, `piece` at most per receive, then the end of the stream.
#pragma once

#include <cstddef>
#include <cstring>

#include "hsm/hsm_exchange.h"
#include "soapH.h"

namespace kxtest {

struct MemoryTransport {
  const char* data = nullptr;
  size_t size = 0;
  size_t piece = static_cast<size_t>(-1);  // most bytes handed out per receive
  size_t position = 0;
  int opens = 0;  // connection attempts
};

// The context's `user` is the exchange's: the hooks find the transport as
// the exchange's customize_data.
inline void ServeFromMemory(struct soap* context, void*) {
  // Any value other than SOAP_INVALID_SOCKET; never used as a descriptor.
  constexpr SOAP_SOCKET kFakeSocket = 0x7FFF0001;
  context->fopen = [](struct soap* soap, const char*, const char*, int) -> SOAP_SOCKET {
    auto* t = static_cast<MemoryTransport*>(kx::HsmCustomizeData(soap));
    t->position = 0;
    ++t->opens;
    return kFakeSocket;
  };
  context->fsend = [](struct soap*, const char*, size_t) { return static_cast<int>(SOAP_OK); };
  context->frecv = [](struct soap* soap, char* buffer, size_t length) -> size_t {
    auto* t = static_cast<MemoryTransport*>(kx::HsmCustomizeData(soap));
    size_t n = t->size - t->position;
    if (n > length) n = length;
    if (n > t->piece) n = t->piece;
    if (n > 0) std::memcpy(buffer, t->data + t->position, n);
    t->position += n;
    return n;  // 0: the end of the stream
  };
  context->fclose = [](struct soap* soap) {
    soap->socket = SOAP_INVALID_SOCKET;
    return static_cast<int>(SOAP_OK);
  };
  context->fclosesocket = [](struct soap*, SOAP_SOCKET) { return static_cast<int>(SOAP_OK); };
  context->fshutdownsocket = [](struct soap*, SOAP_SOCKET, int) {
    return static_cast<int>(SOAP_OK);
  };
  context->fpoll = nullptr;
}

}  // namespace kxtest
