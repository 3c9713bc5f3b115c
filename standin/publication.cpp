#include "publication.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace standin {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPackagesPath = "main/binary-amd64/Packages";

// One stanza for each key "PARCH NAME VERSION HASH".
std::string packagesText(const std::map<std::string, std::string>& keys) {
  std::string text;
  for (const auto& [ref, key] : keys) {
    std::istringstream fields(key);
    std::string architecture, name, version;
    fields >> architecture >> name >> version;
    text += "Package: " + name + "\nVersion: " + version +
            "\nArchitecture: " + architecture.substr(1) + "\nFilename: pool/" + ref + ".deb\n\n";
  }
  return text;
}

std::string releaseText(const std::string& distro, const std::string& packages) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S UTC", &utc);
  return "Origin: deb-publish-standin\nSuite: " + distro + "\nCodename: " + distro +
         "\nArchitectures: amd64\nComponents: main\nDate: " + date + "\nSHA256:\n " +
         sha256Hex(packages) + " " + std::to_string(packages.size()) + " " + kPackagesPath + "\n";
}

// Writes `bytes` to PATH.tmp and renames that to `path`; the reason when it failed.
std::string writeRenamed(const fs::path& path, const std::string& bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) return "cannot write " + temporary.string();
  file.close();
  std::error_code error;
  fs::rename(temporary, path, error);
  return error ? temporary.string() + ": " + error.message() : std::string();
}

// The fields "PARCH", NAME, VERSION and HASH of a key.
std::vector<std::string> keyFields(const std::string& key) {
  std::istringstream stream(key);
  std::vector<std::string> fields;
  for (std::string field; stream >> field;) fields.push_back(field);
  fields.resize(4);
  return fields;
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
  fs::create_directories((dists_ / kPackagesPath).parent_path(), error);
  if (error && error_.empty()) error_ = "cannot create " + dists_.string() + ": " + error.message();
}

std::string Publication::update(const std::map<std::string, std::string>& keys,
                                bool force_overwrite) {
  std::unique_lock queue(queue_, std::defer_lock);
  if (!pace_.busy_fails) queue.lock();
  if (std::string failed = putInPool(keys, force_overwrite); !failed.empty()) return failed;
  const std::string packages = packagesText(keys);
  const std::string release = releaseText(dists_.filename().string(), packages);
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
    const char* file;
    const std::string& bytes;
    const char* failure;
  } steps[] = {
      {kPackagesPath, packages, "unable to rename"},
      {"Release", release, "unable to rename"},
      {"Release.sig", signature, "unable to detached sign file"},
  };
  for (const auto& step : steps) {
    std::this_thread::sleep_for(pace_.step);
    const std::lock_guard lock(mutex_);
    if (in_progress_ > 1) {
      return std::string(step.failure) + ": another publish of this publication is in progress";
    }
    if (std::string error = writeRenamed(dists_ / step.file, step.bytes); !error.empty()) {
      return std::string(step.failure) + ": " + error;
    }
  }
  return {};
}

}  // namespace standin
