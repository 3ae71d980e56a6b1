// What the end-to-end and reliability programs share: the ports of the
// services started for the tests, the encryption-machine configuration and
// the reader script of a two-step read.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/harness.h"

namespace kxtest {

// A port named in a "name=port" file of a service started for the tests
// ("" for a file of one bare number); 0 when there is none.
inline int ServicePort(const char* relative_file, const std::string& name) {
  std::ifstream in(BinDir() / relative_file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (name.empty()) return std::atoi(line.c_str());
    if (line.rfind(name + "=", 0) == 0) return std::atoi(line.c_str() + name.size() + 1);
  }
  return 0;
}

inline int HsmsimPort() { return ServicePort(KX_HSMSIM_PORT_FILE_REL, ""); }
inline int FaultServerPort(const std::string& name) {
  return ServicePort(KX_FAULT_SERVER_PORT_FILE_REL, name);
}

// Encryption-machine mode against host:port, driver type 3.
inline std::string HsmConfig(int port, int timeout_seconds = 5,
                             const std::string& host = "127.0.0.1") {
  return "[Server]\r\nHSM=1\r\nHostName=" + host + "\r\nPort=" + std::to_string(port) +
         "\r\nTimeout=" + std::to_string(timeout_seconds) + "\r\n[device]\r\nsearch=3\r\n";
}

// The basic read asks for the two steps; the second step checks the result
// values against the service's derivation.
inline std::string TwoStepReader() {
  return "[ReadCardBas]\ncode=-2202\ntext=go on\n[Step1]\n"
         "QHDM=q1\nATR=atr1\nALGMark=alg\nCardIDCode=cid1\n"
         "InDivisor=in-div\nInIdentifyInfo=in-id\nOutDivisor=out-div\nOutIdentifyInfo=out-id\n"
         "SBZDH=sb\n[Step2]\nrecord=q2|id|cn|cid2|name|atr2|v|s|e|psam|term\n";
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kxtest
