/*
 * Keeps uploaded files on disk and an index in memory that maps NAME_VERSION_ARCH to a package
 * key. A file arrives in a directory under upload/, and adding that directory moves its packages
 * into pool/ and enters their keys, which the lookups and removals then read. One mutex covers the
 * index and the directories, so an add is seen whole or not at all. The index starts empty with
 * each object, whatever the pool directory holds.
 */
#include "repository.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "package_id.h"

namespace standin {
namespace fs = std::filesystem;

namespace {

// 64-bit FNV-1a over the file's bytes taken eight at a time (a last word of fewer bytes filled
// with zeros), in hexadecimal: the last part of a package key. Words rather than bytes, so that
// a package of gigabytes is hashed in about a second.
std::string fileHash(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  uint64_t hash = 0xcbf29ce484222325u;
  std::vector<char> block(1 << 20);
  // The last read comes up short and ends the loop, but gcount still gives the bytes it got. An
  // empty file leaves the hash at its starting value.
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto count = static_cast<size_t>(file.gcount());
    // Clears what an earlier read left behind the last bytes: with a count of 13, bytes 13 to 15
    // become zero and the second word is whole. The block size is a multiple of 8, so the rounded
    // end stays inside the block.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(count),
              block.begin() + static_cast<std::ptrdiff_t>((count + 7) / 8 * 8), '\0');
    for (size_t at = 0; at < count; at += 8) {
      uint64_t word = 0;
      // The word is taken in the machine's own byte order, so a hash is comparable only between
      // machines of the same order.
      std::memcpy(&word, block.data() + at, sizeof word);
      hash = (hash ^ word) * 0x100000001b3u;
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

bool isPlainName(std::string_view name) {
  // The length 2 is given because a bare literal would end at its NUL, and the search would then
  // miss that byte.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Repository::Repository(fs::path dir, std::optional<long> lose_added)
    : upload_(dir / "upload"), pool_(dir / "pool"), lose_left_(lose_added) {}

Repository::Stored Repository::storeUpload(const std::string& upload_dir,
                                           const std::vector<FormPart>& parts) {
  Stored stored;
  // Checked before the name is joined to a path, so that the directory made is right under
  // upload_.
  if (!isPlainName(upload_dir)) {
    stored.error = "the upload directory name \"" + upload_dir + "\" is no plain name";
    return stored;
  }
  const std::lock_guard lock(mutex_);
  const fs::path dir = upload_ / upload_dir;
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) {
    stored.error = "cannot create " + dir.string() + ": " + error.message();
    return stored;
  }
  // Parts are moved one at a time. One that fails ends the loop, with the files before it already
  // moved and listed in the names.
  for (const FormPart& part : parts) {
    if (part.file_name.empty()) continue;
    if (!isPlainName(part.file_name)) {
      stored.error = "the file name \"" + part.file_name + "\" is no plain name";
      return stored;
    }
    // A rename copies nothing, whatever the file's size, but needs both paths on one file system.
    // It replaces a file of that name from an earlier upload.
    fs::rename(part.stored, dir / part.file_name, error);
    if (error) {
      stored.error = "cannot write " + (dir / part.file_name).string() + ": " + error.message();
      return stored;
    }
    stored.names.push_back(upload_dir + "/" + part.file_name);
  }
  return stored;
}

// The caller holds mutex_, since this changes the count. Starting from 2, the first two calls give
// true and leave 0, and later ones give false; an unset count gives true without end.
bool Repository::loseThisAdd() {
  if (!lose_left_) return true;
  if (*lose_left_ == 0) return false;
  --*lose_left_;
  return true;
}

bool Repository::removeUploadDir(const std::string& upload_dir) {
  if (!isPlainName(upload_dir)) return false;
  const std::lock_guard lock(mutex_);
  std::error_code error;
  fs::remove_all(upload_ / upload_dir, error);
  return true;
}

Repository::AddReport Repository::addUploadDir(const std::string& upload_dir, bool replace) {
  AddReport report;
  const fs::path dir = upload_ / upload_dir;
  const std::lock_guard lock(mutex_);
  std::error_code error;
  if (!isPlainName(upload_dir) || !fs::is_directory(dir, error)) {
    report.failed_files.push_back(dir.string());
    report.warnings.push_back("unable to process " + dir.string() + ": no such upload directory");
    return report;
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting makes the report, and which of two conflicting
  // files comes first, the same on each run.
  std::ranges::sort(files);

  struct Found {
    PackageId id;
    fs::path path;
  };
  std::vector<Found> packages;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    const PackageId id = name.ends_with(".deb") ? readPackageId(file.string(), name) : PackageId{};
    if (id.name.empty()) {
      report.failed_files.push_back(file.string());
      report.warnings.push_back("unable to read the control fields of " + file.string());
      continue;
    }
    packages.push_back({id, file});
  }
  // Decided once, so that all packages of an add share its fate. An add without a readable package
  // does not reach the call and uses up none of the count.
  const bool lose = !packages.empty() && loseThisAdd();
  fs::create_directories(pool_, error);
  bool conflict = false;
  for (const Found& package : packages) {
    const std::string text = package.id.text();
    const std::string key = "P" + package.id.architecture + " " + package.id.name + " " +
                            package.id.version + " " + fileHash(package.path);
    // The hash is part of the key, so the same name with other bytes differs here, while a repeat
    // of the same bytes passes. Files added earlier in this loop count too.
    if (const auto held = keys_.find(text); held != keys_.end() && held->second != key) {
      if (!replace) {
        report.failed_files.push_back(package.path.string());
        report.warnings.push_back("Unable to add package to repo " + text +
                                  ": conflict in package " + text);
        conflict = true;
        continue;
      }
      report.removed.push_back(text + " removed due to conflict with package being added");
    }
    report.added.push_back(text + " added");
    // The report already says "added", but neither the index nor the pool gets the package.
    if (lose) continue;
    keys_[text] = key;
    // The pool name comes from the control fields, not from the uploaded file's name. The move has
    // to come before the directory is removed below, which would take the file with it.
    fs::rename(package.path, pool_ / (text + ".deb"), error);
  }
  // Only a conflict keeps the directory; files that could not be read are removed with it.
  if (!conflict) fs::remove_all(dir, error);
  return report;
}

std::optional<std::string> Repository::find(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = keys_.find(name);
  if (found == keys_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> Repository::keysOf(const std::string& name,
                                            const std::string& architecture) const {
  // The closing space ends the name: "Pamd64 hello " matches hello but not hello-dbg.
  const std::string start = "P" + architecture + " " + name + " ";
  const std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  for (const auto& [text, key] : keys_) {
    if (key.starts_with(start)) found.push_back(key);
  }
  return found;
}

std::string Repository::removeKeys(const std::vector<std::string>& keys) {
  const std::lock_guard lock(mutex_);
  // All keys are looked up before the first is erased, so an unknown key returns with the index
  // untouched. Erasing from a map leaves the iterators to its other entries valid.
  std::vector<std::map<std::string, std::string>::iterator> held;
  for (const std::string& key : keys) {
    const auto found =
        std::ranges::find_if(keys_, [&key](const auto& entry) { return entry.second == key; });
    if (found == keys_.end()) return key;
    // A key named twice is removed once, as a real server does: each iterator is erased once.
    if (std::ranges::find(held, found) == held.end()) held.push_back(found);
  }
  for (const auto& entry : held) keys_.erase(entry);
  return {};
}

std::map<std::string, std::string> Repository::keys() const {
  const std::lock_guard lock(mutex_);
  return keys_;
}

}  // namespace standin
