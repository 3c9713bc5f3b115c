#include "publication.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "https_server/test_server.h"
#include "package_index.h"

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

// The package that a key names.
PackageId idOf(const std::string& key) {
  const std::vector<std::string> fields = keyFields(key);
  return {fields[1], fields[2], fields[0].empty() ? fields[0] : fields[0].substr(1)};
}

// The architectures that a publish files packages under: those that it names and those of its
// packages other than "all"; amd64 when that leaves none.
std::set<std::string> publishedArchitectures(const std::map<std::string, std::string>& keys,
                                             const std::vector<std::string>& named) {
  std::set<std::string> architectures(named.begin(), named.end());
  for (const auto& [ref, key] : keys) {
    if (const std::string architecture = idOf(key).architecture; architecture != "all") {
      architectures.insert(architecture);
    }
  }
  if (architectures.empty()) architectures.insert("amd64");
  return architectures;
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

// The files under `dists` but the temporary ones, by their path relative to `root`.
std::map<std::string, std::string> filesUnder(const fs::path& dists, const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto at = fs::recursive_directory_iterator(dists, error);
       !error && at != fs::recursive_directory_iterator(); at.increment(error)) {
    if (!at->is_regular_file() || at->path().extension() == ".tmp") continue;
    std::ifstream file(at->path(), std::ios::binary);
    files[fs::relative(at->path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(file), {});
  }
  return files;
}

// Makes `to` name the file `from`: a second link to it, so that the repository's replacing its
// file later leaves the published one as it is, or a copy where no link can be made.
std::string linkFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  fs::remove(to, error);
  fs::create_hard_link(from, to, error);
  if (error) fs::copy_file(from, to, error);
  return error ? error.message() : std::string();
}

}  // namespace

Publication::Publication(const fs::path& dir, fs::path packages, const std::string& folder,
                         const std::string& prefix, const std::string& distro, Pace pace,
                         Showing showing)
    : root_(dir / "public"),
      packages_(std::move(packages)),
      folder_(root_ / folder),
      dists_(folder_ / "dists" / distro),
      shown_dists_(fs::relative(dists_, root_).generic_string() + "/"),
      pool_prefix_(prefix == "." ? "" : prefix + "/"),
      pace_(pace),
      showing_(showing),
      armoured_key_(dir / "signing-key.asc"),
      key_(dir / "gnupg", armoured_key_, dir / "signing-key.gpg"),
      error_(key_.error()) {
  std::error_code error;
  fs::create_directories(dists_ / "main/binary-amd64", error);
  if (error && error_.empty()) error_ = "cannot create " + dists_.string() + ": " + error.message();
}

std::string Publication::putInPool(const std::map<std::string, std::string>& keys,
                                   bool force_overwrite) {
  const std::lock_guard lock(mutex_);
  for (const auto& [ref, key] : keys) {
    const std::string hash = keyFields(key)[3];
    const auto held = pool_.find(ref);
    if (held == pool_.end() || held->second == hash || force_overwrite) continue;
    return "unable to process packages: error putting file to " + pool_prefix_ +
           poolPath(idOf(key)) + ": file already exists and is different: the pool holds " + ref +
           ".deb of hash " + held->second + ", the package has " + hash;
  }
  for (const auto& [ref, key] : keys) {
    const std::string hash = keyFields(key)[3];
    if (const auto held = pool_.find(ref); held != pool_.end() && held->second == hash) continue;
    const std::string path = poolPath(idOf(key));
    if (const std::string failed = linkFile(packages_ / (ref + ".deb"), folder_ / path);
        !failed.empty()) {
      return "unable to process packages: error putting file to " + pool_prefix_ + path + ": " +
             failed;
    }
    pool_[ref] = hash;
  }
  return {};
}

std::map<std::string, std::string> Publication::stanzas(
    const std::map<std::string, std::string>& keys, std::string& error) {
  std::map<std::string, std::string> found;
  for (const auto& [ref, key] : keys) {
    {
      const std::lock_guard lock(mutex_);
      if (const auto held = stanzas_.find(key); held != stanzas_.end()) {
        found[ref] = held->second;
        continue;
      }
    }
    // Read without the lock: hashing a package of gigabytes takes a while.
    const PackageId id = idOf(key);
    const Stanza stanza = packageStanza(folder_ / poolPath(id), id);
    if (!stanza.error.empty()) {
      error = "unable to process packages: " + stanza.error;
      return {};
    }
    const std::lock_guard lock(mutex_);
    found[ref] = stanzas_[key] = stanza.text;
  }
  return found;
}

std::string Publication::update(const std::map<std::string, std::string>& keys,
                                bool force_overwrite,
                                const std::vector<std::string>& architectures) {
  std::unique_lock queue(queue_, std::defer_lock);
  if (!pace_.busy_fails) queue.lock();
  if (std::string failed = putInPool(keys, force_overwrite); !failed.empty()) return failed;
  std::string failed;
  const std::map<std::string, std::string> stanza_of = stanzas(keys, failed);
  if (!failed.empty()) return failed;

  const std::set<std::string> published = publishedArchitectures(keys, architectures);
  std::vector<IndexFile> indexes, written;
  for (const std::string& architecture : published) {
    std::string packages;
    for (const auto& [ref, key] : keys) {
      const std::string own = idOf(key).architecture;
      if (own == architecture || own == "all") packages += stanza_of.at(ref);
    }
    const std::string path = "main/binary-" + architecture + "/Packages";
    indexes.push_back({path, packages});
    indexes.push_back({path + ".gz", testsupport::gzip(packages)});
    // A Packages that Release does not describe: one more empty line at its end.
    const std::string shown = showing_.broken ? packages + "\n" : packages;
    written.push_back({path, shown});
    written.push_back({path + ".gz", testsupport::gzip(shown)});
  }
  const std::string release =
      releaseText(dists_.filename().string(), published, indexes, std::time(nullptr));
  const SigningKey::Output in_release = key_.clearSigned(release);
  const SigningKey::Output signature = key_.detached(release);
  for (const SigningKey::Output* made : {&in_release, &signature}) {
    if (!made->error.empty()) return "unable to detached sign file: " + made->error;
  }

  // Counts this publish as in progress until it returns; with a lag, the readers are shown the
  // tree as it was before it from now on until the lag after its end.
  struct InProgress {
    Publication& publication;
    explicit InProgress(Publication& p) : publication(p) {
      const std::lock_guard lock(publication.mutex_);
      ++publication.in_progress_;
      if (publication.showing_.lag.count() > 0) {
        publication.held_ = filesUnder(publication.dists_, publication.root_);
      }
    }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;
    ~InProgress() {
      const std::lock_guard lock(publication.mutex_);
      --publication.in_progress_;
      publication.lag_end_ = std::chrono::steady_clock::now() + publication.showing_.lag;
    }
  } const in_progress(*this);

  const struct {
    std::vector<IndexFile> files;
    const char* failure;
  } steps[] = {
      {written, "unable to rename"},
      {{{"Release", release}}, "unable to rename"},
      {{{"InRelease", in_release.text}, {"Release.gpg", signature.text}},
       "unable to detached sign file"},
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

Publication::Shown Publication::shown(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const bool lagging =
      showing_.lag.count() > 0 && (in_progress_ > 0 || std::chrono::steady_clock::now() < lag_end_);
  if (!lagging || !path.starts_with(shown_dists_)) return {};
  const auto held = held_.find(path);
  if (held == held_.end()) return {.from = Shown::From::Nowhere, .bytes = {}};
  return {.from = Shown::From::Held, .bytes = held->second};
}

}  // namespace standin
