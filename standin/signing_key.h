#pragma once

#include <string>
#include <string_view>

#include "https_server/openssl_ptr.h"

namespace standin {

// The stand-in's key for signing its publication: an Ed25519 key made at start.
class SigningKey {
 public:
  // A fresh key, whose public half is written as PEM to `public_pem_path`; `error` tells why
  // when that failed.
  explicit SigningKey(const std::string& public_pem_path);

  const std::string& error() const { return error_; }

  // The 64-byte Ed25519 signature of `data`; empty when signing failed.
  std::string sign(std::string_view data) const;

 private:
  testsupport::EvpPkeyPtr key_;
  std::string error_;
};

// The lower-case hexadecimal SHA-256 of `data`.
std::string sha256Hex(std::string_view data);

}  // namespace standin
