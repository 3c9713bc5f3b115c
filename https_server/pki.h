#pragma once

#include <string>

namespace testsupport {

// A CA and server certificates generated at test time with OpenSSL, once per process, into a
// fresh temporary directory (mode 0755, files 0644, so an unprivileged user that a test switches
// to can read them). Keys are EC P-256. The process that made the directory removes it at exit.
struct Pki {
  static const Pki& instance();
  // The same files, generated into the existing directory `dir` and left there when the process
  // ends; `error` tells why generation failed.
  static Pki generateIn(const std::string& dir);

  std::string error;  // why generation failed; empty when every file below exists
  std::string dir;
  std::string ca_file;                          // PEM of the trusted test CA
  std::string server_cert, server_key;          // signed by that CA; subjectAltName: DNS localhost,
                                                // IP 127.0.0.1, IP ::1, DNS repo.test,
                                                // DNS *.repo.test, DNS other.test,
                                                // DNS repo.co.uk (under a public suffix)
  std::string untrusted_ca_file;                // PEM of a second CA, not in ca_file
  std::string untrusted_cert, untrusted_key;    // same names, signed by the second CA
  std::string mismatched_cert, mismatched_key;  // signed by the trusted CA; SAN only DNS wrong.test
  std::string expired_cert, expired_key;        // signed by the trusted CA, the same names as
                                                // server_cert; expired a day ago
};

}  // namespace testsupport
