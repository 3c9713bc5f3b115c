/*
 * Computes a SHA-256 on one OpenSSL context that make sets up, add feeds and hex finishes.
 */
#include "util/sha256.h"

#include <array>

#include "util/ascii.h"

namespace debpublish {

Result<Sha256> Sha256::make() {
  std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return Failure{"cannot compute a SHA-256"};
  }
  return Sha256(std::move(context));
}

void Sha256::add(std::string_view bytes) {
  EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  EVP_DigestFinal_ex(context_.get(), digest.data(), &digest_size);
  std::string text;
  // Only the digest_size bytes that the final call reports, 32 for SHA-256, are written, not the
  // whole buffer.
  for (unsigned int i = 0; i < digest_size; ++i) appendHex(text, digest[i], 2);
  return text;
}

}  // namespace debpublish
