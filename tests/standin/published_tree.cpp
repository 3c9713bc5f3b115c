#include "standin/published_tree.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "https_server/free_with.h"
#include "https_server/openssl_ptr.h"

namespace standin_test {
namespace {

namespace fs = std::filesystem;
using testsupport::FreeWith;

fs::path distsOf(const fs::path& server_dir) { return server_dir / "public/debian/dists/stable"; }

std::string bytesOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string sha256Of(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, data.data(), data.size(), digest, &length) != 1) {
    return "no digest";
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t at = 0; at < length; ++at) {
    hex += kHex[digest[at] >> 4];
    hex += kHex[digest[at] & 0xf];
  }
  return hex;
}

bool signedBy(const fs::path& public_pem, const std::string& data, const std::string& signature) {
  const testsupport::BioPtr file(BIO_new_file(public_pem.c_str(), "r"));
  const testsupport::EvpPkeyPtr key(
      file ? PEM_read_bio_PUBKEY(file.get(), nullptr, nullptr, nullptr) : nullptr);
  const std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX_free>> context(EVP_MD_CTX_new());
  return key && context &&
         EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace

std::vector<std::string> treeFaults(const fs::path& server_dir) {
  const fs::path dists = distsOf(server_dir);
  std::vector<std::string> faults;
  for (const char* name : {"Release", "Release.sig", "main/binary-amd64/Packages"}) {
    if (!fs::is_regular_file(dists / name)) faults.push_back(std::string("no ") + name);
  }
  if (!faults.empty()) return faults;
  const std::string packages = bytesOf(dists / "main/binary-amd64/Packages");
  const std::string release = bytesOf(dists / "Release");
  const std::string line = " " + sha256Of(packages) + " " + std::to_string(packages.size()) +
                           " main/binary-amd64/Packages\n";
  if (release.find("\nSHA256:\n" + line) == std::string::npos) {
    faults.push_back("Release does not hold the hash of Packages:\n" + release);
  }
  if (!signedBy(server_dir / "signing-key.pem", release, bytesOf(dists / "Release.sig"))) {
    faults.push_back("Release.sig is no signature of Release");
  }
  return faults;
}

std::set<std::string> publishedPackages(const fs::path& server_dir) {
  const std::string packages = bytesOf(distsOf(server_dir) / "main/binary-amd64/Packages");
  const std::regex stanza(R"(Package: ([^\n]+)\nVersion: ([^\n]+)\nArchitecture: ([^\n]+)\n)");
  std::set<std::string> names;
  for (auto at = std::sregex_iterator(packages.begin(), packages.end(), stanza);
       at != std::sregex_iterator(); ++at) {
    names.insert((*at)[1].str() + "_" + (*at)[2].str() + "_" + (*at)[3].str());
  }
  return names;
}

}  // namespace standin_test
