#include "publication.h"

#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace standin {
namespace fs = std::filesystem;

namespace {

// The fields "PARCH", NAME, VERSION and HASH of a key.
std::vector<std::string> keyFields(const std::string& key) {
  std::istringstream stream(key);
  std::vector<std::string> fields;
  for (std::string field; stream >> field;) fields.push_back(field);
  fields.resize(4);
  return fields;
}

// The architecture of a key, without its "P".
std::string architectureOf(const std::string& key) {
  const std::string field = keyFields(key)[0];
  return field.empty() ? field : field.substr(1);
}

// The architectures that a publish files packages under: those that it names and those of its
// packages other than "all"; amd64 when that leaves none.
std::set<std::string> publishedArchitectures(const std::map<std::string, std::string>& keys,
                                             const std::vector<std::string>& named) {
  std::set<std::string> architectures(named.begin(), named.end());
  for (const auto& [ref, key] : keys) {
    if (const std::string architecture = architectureOf(key); architecture != "all") {
      architectures.insert(architecture);
    }
  }
  if (architectures.empty()) architectures.insert("amd64");
  return architectures;
}

// The Packages file of `architecture`: one stanza for each key "PARCH NAME VERSION HASH" of that
// architecture or of "all".
std::string packagesText(const std::map<std::string, std::string>& keys,
                         const std::string& architecture) {
  std::string text;
  for (const auto& [ref, key] : keys) {
    const std::vector<std::string> fields = keyFields(key);
    const std::string own = architectureOf(key);
    if (own != architecture && own != "all") continue;
    text += "Package: " + fields[1] + "\nVersion: " + fields[2] + "\nArchitecture: " + own +
            "\nFilename: pool/" + ref + ".deb\n\n";
  }
  return text;
}

// A file of the published tree: its path under dists/DISTRO/ and its bytes.
using TreeFile = std::pair<std::string, std::string>;

std::string releaseText(const std::string& distro, const std::set<std::string>& architectures,
                        const std::vector<TreeFile>& packages) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S UTC", &utc);
  std::string listed;
  for (const std::string& architecture : architectures) {
    listed += (listed.empty() ? "" : " ") + architecture;
  }
  std::string text = "Origin: deb-publish-standin\nSuite: " + distro + "\nCodename: " + distro +
                     "\nArchitectures: " + listed + "\nComponents: main\nDate: " + date +
                     "\nSHA256:\n";
  for (const auto& [path, bytes] : packages) {
    text += " " + sha256Hex(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
  }
  return text;
}

// Writes `bytes` to PATH.tmp and renames that to `path`; the reason when it failed.
std::string writeRenamed(const fs::path& path, const std::string& bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) return "cannot write " + temporary.string();
  file.close();
  fs::rename(temporary, path, error);
  return error ? temporary.string() + ": " + error.message() : std::string();
}

}  // namespace

std::string Publication::putInPool(const std::map<std::string, std::string>& keys,
                                   bool force_overwrite) {
  const std::lock_guard lock(mutex_);
  for (const auto& [ref, key] : keys) {
    const std::vector<std::string> fields = keyFields(key);
    const auto held = pool_.find(ref);
    if (held == pool_.end() || held->second == fields[3] || force_overwrite) continue;
    const std::string& name = fields[1];
    const std::string path =
        pool_prefix_ + "pool/main/" + name.substr(0, 1) + "/" + name + "/" + ref + ".deb";
    return "unable to process packages: error putting file to " + path +
           ": file already exists and is different: the pool holds " + ref + ".deb of hash " +
           held->second + ", the package has " + fields[3];
  }
  for (const auto& [ref, key] : keys) pool_[ref] = keyFields(key)[3];
  return {};
}

Publication::Publication(const fs::path& dir, const std::string& folder, const std::string& prefix,
                         const std::string& distro, Pace pace)
    : dists_(dir / "public" / folder / "dists" / distro),
      pool_prefix_(prefix == "." ? "" : prefix + "/"),
      pace_(pace),
      key_((dir / "signing-key.pem").string()),
      error_(key_.error()) {
  std::error_code error;
  fs::create_directories(dists_ / "main/binary-amd64", error);
  if (error && error_.empty()) error_ = "cannot create " + dists_.string() + ": " + error.message();
}

std::string Publication::update(const std::map<std::string, std::string>& keys,
                                bool force_overwrite,
                                const std::vector<std::string>& architectures) {
  std::unique_lock queue(queue_, std::defer_lock);
  if (!pace_.busy_fails) queue.lock();
  if (std::string failed = putInPool(keys, force_overwrite); !failed.empty()) return failed;
  const std::set<std::string> published = publishedArchitectures(keys, architectures);
  std::vector<TreeFile> packages;
  for (const std::string& architecture : published) {
    packages.emplace_back("main/binary-" + architecture + "/Packages",
                          packagesText(keys, architecture));
  }
  const std::string release = releaseText(dists_.filename().string(), published, packages);
  const std::string signature = key_.sign(release);
  if (signature.empty()) return "unable to detached sign file: signing failed";

  // Counts this publish as in progress until it returns.
  struct InProgress {
    Publication& publication;
    explicit InProgress(Publication& p) : publication(p) {
      const std::lock_guard lock(publication.mutex_);
      ++publication.in_progress_;
    }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;
    ~InProgress() {
      const std::lock_guard lock(publication.mutex_);
      --publication.in_progress_;
    }
  } const in_progress(*this);

  const struct {
    std::vector<TreeFile> files;
    const char* failure;
  } steps[] = {
      {packages, "unable to rename"},
      {{{"Release", release}}, "unable to rename"},
      {{{"Release.sig", signature}}, "unable to detached sign file"},
  };
  for (const auto& step : steps) {
    std::this_thread::sleep_for(pace_.step);
    const std::lock_guard lock(mutex_);
    if (in_progress_ > 1) {
      return std::string(step.failure) + ": another publish of this publication is in progress";
    }
    for (const auto& [file, bytes] : step.files) {
      if (std::string error = writeRenamed(dists_ / file, bytes); !error.empty()) {
        return std::string(step.failure) + ": " + error;
      }
    }
  }
  return {};
}

}  // namespace standin
