#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// The SHA-256 of bytes that arrive piece by piece (OpenSSL's digest), for a file read in parts or
// an answer hashed as it comes.
class Sha256 {
 public:
  // Fails with "cannot compute a SHA-256" when OpenSSL cannot set the digest up.
  static Result<Sha256> make();

  void add(std::string_view bytes);
  // The digest of everything added, in lower-case hex; the hash takes nothing after it.
  std::string hex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  explicit Sha256(std::unique_ptr<EVP_MD_CTX, Free> context) : context_(std::move(context)) {}
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace debpublish
