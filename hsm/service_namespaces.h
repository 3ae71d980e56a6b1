// The namespace table of the business service, shared by the client and the
// simulated service: SOAP 1.1 on output, any year's W3C namespaces on input,
// then the fault detail namespace ("ns2") and the target namespace ("ns1"),
// in the order that the envelope declares them.
#pragma once

#include "hsm/service_defaults.h"
#include "stdsoap2.h"

namespace kx {

struct ServiceNamespaces {
  Namespace table[7];
};

// The table for the given URIs; they must outlive its use.
inline ServiceNamespaces MakeServiceNamespaces(const char* target_namespace,
                                               const char* fault_namespace) {
  return ServiceNamespaces{{
      {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
      {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
      {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
      {"ns2", fault_namespace, nullptr, nullptr},
      {"ns1", target_namespace, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  }};
}

}  // namespace kx
