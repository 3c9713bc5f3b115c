#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "https_server/test_server.h"
#include "temp_dir.h"

// Published trees for the check of PLUGIN_PUBLIC_URL: OpenPGP keys made with gpg at test time,
// trees written and signed as a repository server publishes them, and a server that serves them.
namespace e2e {

// An OpenPGP key pair without passphrase, made with `gpg --batch` in a home of its own.
class TestSigningKey {
 public:
  // Two keys of the process, each made once.
  static const TestSigningKey& first();
  static const TestSigningKey& second();

  const std::string& armoured() const { return armoured_; }  // the public key, armoured
  const std::string& keyId() const { return key_id_; }       // its long ID, as apt names it
  std::string clearSigned(std::string_view text) const;      // an InRelease of `text`
  std::string detached(std::string_view text) const;         // a Release.gpg of `text`

  explicit TestSigningKey(std::string_view user);
  ~TestSigningKey();
  TestSigningKey(const TestSigningKey&) = delete;
  TestSigningKey& operator=(const TestSigningKey&) = delete;

 private:
  std::string gpg(const std::vector<std::string>& args) const;
  TempDir home_;
  std::string armoured_;
  std::string key_id_;
};

// The lower-case hex SHA-256 of `bytes`.
std::string sha256Hex(std::string_view bytes);

// The stanza of the test package (packageBytes()) as a Packages index lists it; `size` and
// `sha256` in place of the file's own when given, `architecture` in place of amd64.
std::string packageStanza(std::string_view sha256 = {}, std::string_view size = {},
                          std::string_view architecture = "amd64");

// The files of a published tree, by path without the leading "/".
using TreeFiles = std::map<std::string, std::string>;

// How a tree is written.
struct TreeLayout {
  std::vector<std::string> stanzas = {packageStanza()};  // of main/binary-amd64/Packages
  // The stanzas of the indexes of other architectures, which Release names after amd64.
  std::map<std::string, std::vector<std::string>> other_architectures{};
  enum class Index { Plain, Gzip, Xz } index = Index::Plain;
  bool in_release = true;               // InRelease, or Release and Release.gpg
  std::string valid_until{};            // the Valid-Until field, none when empty
  const TestSigningKey* key = nullptr;  // the signer; first() when null
  // Bytes in place of the index that Release describes, as a half-written publish leaves it.
  std::string index_served{};
  std::string pool_file{};  // the pool file's bytes; packageBytes() when empty
  bool tampered = false;    // a line of the Release file changed after it was signed
};

// The tree of `layout` under dists/stable and pool/main/h/hello.
TreeFiles treeFiles(const TreeLayout& layout = {});

// A server of published trees: each request is answered from the current tree (404 for a path
// it does not hold); the tree moves on to the next of its list with advance(), or after every
// `advance_every` fetches of a Release file (InRelease or Release) when that is not 0, as a CDN
// that shows the new publication late.
class TreeServer {
 public:
  explicit TreeServer(std::vector<TreeFiles> trees, int advance_every = 0,
                      testsupport::Protocol protocol = testsupport::Protocol::Both);
  void advance();
  std::string url() const;  // the tree's base URL, https://localhost:PORT/debian
  testsupport::TestServer& server() { return server_; }

 private:
  struct State {
    std::mutex mutex;
    std::vector<TreeFiles> trees;
    std::size_t current = 0;
    int advance_every = 0;
    int release_fetches = 0;
  };
  std::shared_ptr<State> state_;
  testsupport::TestServer server_;
};

}  // namespace e2e
