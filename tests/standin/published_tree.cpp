#include "standin/published_tree.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/run_fixture.h"
#include "temp_dir.h"

namespace standin_test {
namespace {

namespace fs = std::filesystem;

fs::path distsOf(const fs::path& server_dir) { return server_dir / "public/debian/dists/stable"; }

std::string bytesOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string digestOf(const char* type, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (EVP_Q_digest(nullptr, type, nullptr, data.data(), data.size(), digest, &length) != 1) {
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

// What gpgv, run in `scratch`, says of `args` checked against the stand-in's key in
// `server_dir`: empty when the signature is good.
std::string gpgvFault(const fs::path& server_dir, const fs::path& scratch,
                      std::vector<std::string> args) {
  args.insert(args.begin(),
              {"/usr/bin/gpgv", "--keyring", (server_dir / "signing-key.gpg").string()});
  const e2e::ProcessResult checked =
      e2e::runProcess(args, scratch, {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch.string()}});
  return checked.exit_status == 0 ? std::string() : "gpgv: " + checked.err;
}

}  // namespace

std::string sha256Of(const std::string& data) { return digestOf("SHA256", data); }

std::string md5Of(const std::string& data) { return digestOf("MD5", data); }

std::vector<std::map<std::string, std::string>> stanzasOf(const fs::path& file) {
  std::istringstream lines(bytesOf(file));
  std::vector<std::map<std::string, std::string>> stanzas;
  bool in_stanza = false;
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(" \t") == std::string::npos) {
      in_stanza = false;
      continue;
    }
    if (!in_stanza) stanzas.emplace_back();
    in_stanza = true;
    if (line.front() == ' ' || line.front() == '\t') {
      stanzas.back()[last] += "\n" + line.substr(1);
      continue;
    }
    const size_t colon = line.find(':');
    last = line.substr(0, colon);
    const size_t value = line.find_first_not_of(" \t", colon + 1);
    stanzas.back()[last] = value == std::string::npos ? "" : line.substr(value);
  }
  return stanzas;
}

std::string releaseEntry(const std::string& release, const std::string& path) {
  const size_t start = release.find("\nSHA256:\n");
  std::istringstream lines(start == std::string::npos ? "" : release.substr(start + 9));
  for (std::string line; std::getline(lines, line) && line.starts_with(' ');) {
    std::istringstream words(line);
    std::string hash, size, named;
    words >> hash >> size >> named;
    if (named == path) return size + " " + hash;
  }
  return {};
}

std::vector<std::string> treeFaults(const fs::path& server_dir) {
  const fs::path dists = distsOf(server_dir);
  std::vector<std::string> faults;
  for (const char* name : {"InRelease", "Release", "Release.gpg", "main/binary-amd64/Packages"}) {
    if (!fs::is_regular_file(dists / name)) faults.push_back(std::string("no ") + name);
  }
  if (!faults.empty()) return faults;
  const std::string release = bytesOf(dists / "Release");
  std::set<std::string> indexes;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dists / "main")) {
    const std::string name = entry.path().filename().string();
    if (name == "Packages" || name == "Packages.gz") {
      indexes.insert(fs::relative(entry.path(), dists).generic_string());
    }
  }
  std::string unlisted;
  for (const std::string& path : indexes) {
    const std::string bytes = bytesOf(dists / path);
    if (releaseEntry(release, path) != std::to_string(bytes.size()) + " " + sha256Of(bytes)) {
      unlisted += " " + path;
    }
  }
  if (!unlisted.empty()) {
    faults.push_back("Release does not hold the hash of Packages:" + unlisted + "\n" + release);
  }
  const TempDir scratch;
  if (const std::string fault =
          gpgvFault(server_dir, scratch.path(),
                    {(dists / "Release.gpg").string(), (dists / "Release").string()});
      !fault.empty()) {
    faults.push_back("Release.gpg is no signature of Release: " + fault);
  }
  const fs::path signed_text = scratch.path() / "InRelease.text";
  if (const std::string fault =
          gpgvFault(server_dir, scratch.path(),
                    {"--output", signed_text.string(), (dists / "InRelease").string()});
      !fault.empty()) {
    faults.push_back("InRelease is not signed by the key: " + fault);
  } else if (bytesOf(signed_text) != release) {
    faults.push_back("InRelease holds another text than Release:\n" + bytesOf(signed_text));
  }
  return faults;
}

std::set<std::string> publishedPackages(const fs::path& server_dir) {
  std::set<std::string> names;
  for (auto& fields : stanzasOf(distsOf(server_dir) / "main/binary-amd64/Packages")) {
    names.insert(fields["Package"] + "_" + fields["Version"] + "_" + fields["Architecture"]);
  }
  return names;
}

}  // namespace standin_test
