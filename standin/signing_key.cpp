#include "signing_key.h"

#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "https_server/free_with.h"

namespace standin {
namespace {

using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, testsupport::FreeWith<EVP_MD_CTX_free>>;

}  // namespace

SigningKey::SigningKey(const std::string& public_pem_path)
    : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (!key_) {
    error_ = "cannot make an Ed25519 key";
    return;
  }
  const testsupport::BioPtr file(BIO_new_file(public_pem_path.c_str(), "w"));
  if (!file || PEM_write_bio_PUBKEY(file.get(), key_.get()) != 1) {
    error_ = "cannot write " + public_pem_path;
  }
}

std::string SigningKey::sign(std::string_view data) const {
  const MdCtxPtr context(EVP_MD_CTX_new());
  std::string signature(64, '\0');
  size_t length = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return {};
  }
  signature.resize(length);
  return signature;
}

std::string sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int at = 0; at < length; ++at) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[at]);
    hex += pair;
  }
  return hex;
}

}  // namespace standin
