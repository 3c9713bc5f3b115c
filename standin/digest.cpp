/*
 * Hashes memory and files with OpenSSL and writes the result in lower-case hex. The helpers return
 * an empty text on failure, which digestFile turns into its error. digestFile reads the file once
 * per hash, each pass with its own stream and context, so the two threads share only the path.
 */
#include "digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <future>
#include <memory>
#include <vector>

#include "https_server/free_with.h"

namespace standin {
namespace {

using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, testsupport::FreeWith<EVP_MD_CTX_free>>;

std::string hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int at = 0; at < length; ++at) {
    text += kDigits[digest[at] >> 4];
    text += kDigits[digest[at] & 0xf];
  }
  return text;
}

std::string hexDigest(const EVP_MD* type, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, type, nullptr) != 1) return {};
  return hex(digest, length);
}

// The hash `type` of the file at `path`; empty when it cannot be read to its end.
std::string hexDigestOfFile(const EVP_MD* type, const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const MdCtxPtr context(EVP_MD_CTX_new());
  if (!file || !context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1) return {};
  std::vector<char> block(1 << 20);
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The read that meets the end of the file also ends the loop but may have brought bytes, so
    // gcount() of them are hashed first.
    if (EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(file.gcount())) != 1) {
      return {};
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A read error stops the loop as well; without the eof() test the hash of a part would pass for
  // that of the whole file.
  if (!file.eof() || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
  return hex(digest, length);
}

}  // namespace

std::string sha256Hex(std::string_view data) { return hexDigest(EVP_sha256(), data); }

std::string md5Hex(std::string_view data) { return hexDigest(EVP_md5(), data); }

FileDigest digestFile(const std::filesystem::path& path) {
  FileDigest digest;
  std::error_code error;
  digest.size = std::filesystem::file_size(path, error);
  if (error) {
    digest.error = path.string() + ": " + error.message();
    return digest;
  }
  // Capturing `path` by reference holds because get() waits for the thread before this function
  // returns.
  auto md5 = std::async(std::launch::async, [&path] { return hexDigestOfFile(EVP_md5(), path); });
  digest.sha256 = hexDigestOfFile(EVP_sha256(), path);
  digest.md5 = md5.get();
  if (digest.sha256.empty() || digest.md5.empty()) digest.error = "cannot read " + path.string();
  return digest;
}

}  // namespace standin
