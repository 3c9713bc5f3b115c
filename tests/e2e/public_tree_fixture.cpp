#include "e2e/public_tree_fixture.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "e2e/run_fixture.h"

namespace e2e {
namespace {

constexpr const char* kPool = "pool/main/h/hello/hello_1.0-1_amd64.deb";

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string xz(std::string_view bytes) {
  const TempDir dir;
  writeFile(dir.path() / "in", bytes);
  const ProcessResult done = runProcess({"/usr/bin/xz", "--keep", (dir.path() / "in").string()},
                                        dir.path(), {{"PATH", "/usr/bin:/bin"}});
  if (done.exit_status != 0) throw std::runtime_error("xz failed: " + done.err);
  return readWhole(dir.path() / "in.xz");
}

}  // namespace

TestSigningKey::TestSigningKey(std::string_view user) {
  gpg({"--passphrase", "", "--pinentry-mode", "loopback", "--quick-gen-key", std::string(user),
       "ed25519", "sign", "never"});
  armoured_ = gpg({"--armor", "--export"});
  // "pub:u:255:22:KEYID:...": the fifth field of the key's first line.
  const std::string listed = gpg({"--with-colons", "--list-keys"});
  const std::size_t pub = listed.find("pub:");
  std::size_t field = pub;
  for (int i = 0; i < 4 && field != std::string::npos; ++i) field = listed.find(':', field + 1);
  if (field == std::string::npos) throw std::runtime_error("gpg listed no key: " + listed);
  key_id_ = listed.substr(field + 1, listed.find(':', field + 1) - field - 1);
}

TestSigningKey::~TestSigningKey() {
  runProcess({"/usr/bin/gpgconf", "--homedir", home_.path().string(), "--kill", "gpg-agent"},
             home_.path(), {{"PATH", "/usr/bin:/bin"}});
}

const TestSigningKey& TestSigningKey::first() {
  static const TestSigningKey key("Tree One <one@repo.example.test>");
  return key;
}

const TestSigningKey& TestSigningKey::second() {
  static const TestSigningKey key("Tree Two <two@repo.example.test>");
  return key;
}

std::string TestSigningKey::gpg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"/usr/bin/gpg", "--batch", "--quiet", "--homedir",
                                   home_.path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult done = runProcess(argv, home_.path(), {{"PATH", "/usr/bin:/bin"}});
  if (done.exit_status != 0) throw std::runtime_error("gpg failed: " + done.err);
  return done.out;
}

std::string TestSigningKey::clearSigned(std::string_view text) const {
  writeFile(home_.path() / "text", text);
  return gpg({"--yes", "--pinentry-mode", "loopback", "--passphrase", "", "--clearsign", "--output",
              "-", (home_.path() / "text").string()});
}

std::string TestSigningKey::detached(std::string_view text) const {
  writeFile(home_.path() / "text", text);
  return gpg({"--yes", "--pinentry-mode", "loopback", "--passphrase", "", "--armor",
              "--detach-sign", "--output", "-", (home_.path() / "text").string()});
}

std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

std::string packageStanza(std::string_view sha256, std::string_view size,
                          std::string_view architecture) {
  const std::string& deb = packageBytes();
  return "Package: hello\nVersion: 1.0-1\nArchitecture: " + std::string(architecture) +
         "\nMaintainer: Test <test@repo.example.test>\nFilename: " + std::string(kPool) +
         "\nSize: " + (size.empty() ? std::to_string(deb.size()) : std::string(size)) +
         "\nSHA256: " + (sha256.empty() ? sha256Hex(deb) : std::string(sha256)) +
         "\nDescription: test package\n";
}

namespace {

// The index of `stanzas` for `architecture` as `layout` writes it: its path under dists/stable/,
// its bytes, and the bytes uncompressed.
struct IndexFile {
  std::string name, bytes, plain;
};
IndexFile indexFile(const TreeLayout& layout, const std::vector<std::string>& stanzas,
                    std::string_view architecture) {
  std::string packages;
  for (const std::string& stanza : stanzas) {
    if (!packages.empty()) packages += "\n";
    packages += stanza;
  }
  std::string name = "main/binary-" + std::string(architecture) + "/Packages";
  if (layout.index == TreeLayout::Index::Gzip) {
    return {name + ".gz", testsupport::gzip(packages), packages};
  }
  if (layout.index == TreeLayout::Index::Xz) return {name + ".xz", xz(packages), packages};
  return {name, packages, packages};
}

}  // namespace

TreeFiles treeFiles(const TreeLayout& layout) {
  std::vector<IndexFile> indexes = {indexFile(layout, layout.stanzas, "amd64")};
  std::string architectures = "amd64";
  for (const auto& [architecture, stanzas] : layout.other_architectures) {
    indexes.push_back(indexFile(layout, stanzas, architecture));
    architectures += " " + architecture;
  }
  std::string release =
      "Origin: repo.example.test\nLabel: test\nSuite: stable\nCodename: stable\n"
      "Date: Thu, 31 Dec 2026 00:00:00 UTC\n";
  if (!layout.valid_until.empty()) release += "Valid-Until: " + layout.valid_until + "\n";
  release +=
      "Architectures: " + architectures + "\nComponents: main\nDescription: test tree\nSHA256:\n";
  // A compressed index is listed with the uncompressed one, as every archive's Release does,
  // and apt needs.
  for (const IndexFile& index : indexes) {
    release += " " + sha256Hex(index.bytes) + " " + std::to_string(index.bytes.size()) + " " +
               index.name + "\n";
    if (index.bytes != index.plain) {
      release += " " + sha256Hex(index.plain) + " " + std::to_string(index.plain.size()) + " " +
                 index.name.substr(0, index.name.rfind('.')) + "\n";
    }
  }
  const TestSigningKey& key = layout.key != nullptr ? *layout.key : TestSigningKey::first();
  TreeFiles files;
  for (const IndexFile& index : indexes) files["dists/stable/" + index.name] = index.bytes;
  if (!layout.index_served.empty())
    files["dists/stable/" + indexes.front().name] = layout.index_served;
  const auto served = [&layout](std::string text) {
    if (layout.tampered) text.replace(text.find("Label: test"), 11, "Label: TEST");
    return text;
  };
  if (layout.in_release) {
    files["dists/stable/InRelease"] = served(key.clearSigned(release));
  } else {
    files["dists/stable/Release"] = served(release);
    files["dists/stable/Release.gpg"] = key.detached(release);
  }
  files[kPool] = layout.pool_file.empty() ? packageBytes() : layout.pool_file;
  return files;
}

TreeServer::TreeServer(std::vector<TreeFiles> trees, int advance_every,
                       testsupport::Protocol protocol)
    : state_(std::make_shared<State>()), server_({.protocol = protocol}) {
  state_->trees = std::move(trees);
  state_->advance_every = advance_every;
  server_.setScript([state = state_](const testsupport::RecordedRequest& request, int) {
    const std::lock_guard lock(state->mutex);
    constexpr std::string_view kBase = "/debian/";
    if (!request.target.starts_with(kBase)) return testsupport::Reply{.status = 404};
    const std::string path = request.target.substr(kBase.size());
    if (path.ends_with("/InRelease") || path.ends_with("/Release")) {
      if (state->advance_every > 0 && state->release_fetches > 0 &&
          state->release_fetches % state->advance_every == 0 &&
          state->current + 1 < state->trees.size()) {
        ++state->current;
      }
      ++state->release_fetches;
    }
    const TreeFiles& tree = state->trees[state->current];
    const auto file = tree.find(path);
    if (file == tree.end()) return testsupport::Reply{.status = 404, .body = "not found"};
    return testsupport::Reply{.body = file->second};
  });
}

void TreeServer::advance() {
  const std::lock_guard lock(state_->mutex);
  if (state_->current + 1 < state_->trees.size()) ++state_->current;
}

std::string TreeServer::url() const {
  return "https://localhost:" + std::to_string(server_.port()) + "/debian";
}

}  // namespace e2e
