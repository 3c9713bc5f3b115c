#include "publication.h"

#include <zlib.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "https_server/test_server.h"
#include "package_index.h"
#include "program.h"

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

// `bytes` compressed by xz; empty when xz failed.
std::string xzOf(std::string_view bytes) {
  ProgramRun run = runProgram({"xz", "-c"}, bytes);
  return run.exit_status == 0 ? std::move(run.out) : std::string();
}

// An xz file of 8 GiB of blank lines, small itself: 1024 streams of 8 MiB each, one after
// another, as the format allows.
const std::string& xzBomb() {
  static const std::string bomb = [] {
    const std::string stream = xzOf(std::string(std::size_t{8} << 20, '\n'));
    std::string bytes;
    for (int i = 0; i < 1024; ++i) bytes += stream;
    return bytes;
  }();
  return bomb;
}

// `xz` with its first block's LZMA2 dictionary set to 4 GiB (the property byte 40) and the block
// header's CRC32 made again: a decoder that believes it needs that much memory.
std::string withLargeDictionary(std::string xz) {
  constexpr std::size_t kBlock = 12;  // after the stream header
  if (xz.size() < kBlock + 8) return xz;
  const std::size_t header = (static_cast<unsigned char>(xz[kBlock]) + 1u) * 4u;
  const auto flags = static_cast<unsigned char>(xz[kBlock + 1]);
  std::size_t at = kBlock + 2;
  const auto skipNumber = [&xz, &at] {
    while (at < xz.size() && (static_cast<unsigned char>(xz[at++]) & 0x80u) != 0) {
    }
  };
  if ((flags & 0x40u) != 0) skipNumber();  // compressed size
  if ((flags & 0x80u) != 0) skipNumber();  // uncompressed size
  skipNumber();                            // the filter's ID, LZMA2's 0x21
  skipNumber();                            // the size of its properties, 1
  if (kBlock + header > xz.size() || at >= kBlock + header - 4) return xz;
  xz[at] = 40;
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(xz.data() + kBlock), static_cast<uInt>(header - 4));
  for (int i = 0; i < 4; ++i) {
    xz[kBlock + header - 4 + static_cast<std::size_t>(i)] =
        static_cast<char>((crc >> (8 * i)) & 0xff);
  }
  return xz;
}

// `packages` with each stanza's MD5sum wrong.
std::string withWrongMd5(std::string packages) {
  constexpr std::string_view kField = "\nMD5sum: ";
  for (std::size_t at = packages.find(kField); at != std::string::npos;
       at = packages.find(kField, at + 1)) {
    for (std::size_t i = at + kField.size(); i < packages.size() && packages[i] != '\n'; ++i) {
      packages[i] = '0';
    }
  }
  return packages;
}

bool needsXz(TreeBreak broken) {
  return broken == TreeBreak::StaleXz || broken == TreeBreak::XzBomb ||
         broken == TreeBreak::LargeXzDictionary;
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
      key_(dir / "gnupg", armoured_key_, dir / "signing-key.gpg", showing.broken),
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
  const TreeBreak broken = showing_.broken;
  std::vector<IndexFile> indexes, written;
  for (const std::string& architecture : published) {
    std::string packages;
    for (const auto& [ref, key] : keys) {
      const std::string own = idOf(key).architecture;
      if (own == architecture || own == "all") packages += stanza_of.at(ref);
    }
    if (broken == TreeBreak::WrongMd5InStanza) packages = withWrongMd5(packages);
    const std::string path = "main/binary-" + architecture + "/Packages";
    // The index of the tree before this publish, which a stale copy holds.
    std::string before;
    {
      const std::lock_guard lock(mutex_);
      std::ifstream file(dists_ / path, std::ios::binary);
      before.assign(std::istreambuf_iterator<char>(file), {});
    }
    std::string xz;
    if (needsXz(broken)) {
      xz = broken == TreeBreak::XzBomb              ? xzBomb()
           : broken == TreeBreak::LargeXzDictionary ? withLargeDictionary(xzOf(packages))
                                                    : xzOf(packages);
      if (xz.empty()) return "unable to compress " + path + " with xz";
    }
    indexes.push_back({path, packages});
    indexes.push_back({path + ".gz", testsupport::gzip(packages)});
    if (!xz.empty()) indexes.push_back({path + ".xz", xz});
    // With a large dictionary the .xz alone is there, so that apt reads nothing else.
    if (broken != TreeBreak::LargeXzDictionary) {
      written.push_back({path, packages});
      written.push_back(
          {path + ".gz", testsupport::gzip(broken == TreeBreak::StaleGzip ? before : packages)});
    }
    if (!xz.empty()) {
      written.push_back({path + ".xz", broken == TreeBreak::StaleXz ? xzOf(before) : xz});
    }
  }
  std::string release =
      releaseText(dists_.filename().string(), published, indexes, std::time(nullptr));
  if (broken == TreeBreak::WrongSha512) {
    release += "SHA512:\n";
    for (const IndexFile& file : indexes) {
      release += " " + std::string(128, 'a') + " " + std::to_string(file.bytes.size()) + " " +
                 file.path + "\n";
    }
  }
  if (broken == TreeBreak::UnreadableValidUntil || broken == TreeBreak::PastValidUntil) {
    const std::size_t date_end = release.find('\n', release.find("\nDate: ") + 1) + 1;
    release.insert(date_end, broken == TreeBreak::PastValidUntil
                                 ? "Valid-Until: Wed, 01 Jan 2020 00:00:00 UTC\n"
                                 : "Valid-Until: some day soon\n");
  }
  SigningKey::Output in_release =
      broken == TreeBreak::InlineSigned ? key_.inlineSigned(release) : key_.clearSigned(release);
  if (broken == TreeBreak::TextBeforeSignedBlock) {
    in_release.text = "A line before the signed block\n" + in_release.text;
  }
  if (broken == TreeBreak::TextAfterSignature) in_release.text += "A line after the signature\n";
  const SigningKey::Output signature = key_.detached(release);
  for (const SigningKey::Output* made :
       {static_cast<const SigningKey::Output*>(&in_release), &signature}) {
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
