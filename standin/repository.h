#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "multipart.h"

namespace standin {

// The stand-in's one local repository: upload directories under DIR/upload/, added packages
// under DIR/pool/ and the index of their keys. Safe to use from several threads.
class Repository {
 public:
  // `lose_added`: how many adds are answered as added but forgotten; every one when unset.
  Repository(std::filesystem::path dir, std::optional<long> lose_added);

  struct Stored {
    std::vector<std::string> names;  // "UPLOAD_DIR/FILE" of each file part
    std::string error;               // why nothing was stored; empty when all was
  };
  // Moves the content of each part that carries a file name (from where the FormReader stored
  // it) into the upload directory `upload_dir`, under that name.
  Stored storeUpload(const std::string& upload_dir, const std::vector<FormPart>& parts);

  struct AddReport {
    std::vector<std::string> failed_files, warnings, added, removed;
  };
  // Adds every package of the upload directory to the index, moves the files to the pool and
  // removes the directory; a directory that does not exist is one failed file. A package that
  // the index holds with the same bytes is added again; one that it holds with other bytes is a
  // failed file ("conflict in package NAME_VERSION_ARCH", and the directory stays), unless
  // `replace`: then it takes the old one's place, which the report names as removed.
  AddReport addUploadDir(const std::string& upload_dir, bool replace = false);

  // Removes the upload directory `upload_dir` and what it holds; one that does not exist is
  // removed already. False for a name that is no plain name.
  bool removeUploadDir(const std::string& upload_dir);

  // The key ("Pamd64 hello 1.0-1 HASH") of the package named "NAME_VERSION_ARCH", or none.
  std::optional<std::string> find(const std::string& name) const;

  // The keys of the packages named `name` in the architecture `architecture`, in the index's
  // order.
  std::vector<std::string> keysOf(const std::string& name, const std::string& architecture) const;

  // Removes the packages of `keys` from the index, all or none: gives the first key that the
  // index does not hold, and then removes none; empty when all went. A key named more than once
  // is removed once. The pool keeps their files,
  // as a real server's does until its clean-up.
  std::string removeKeys(const std::vector<std::string>& keys);

  // The key of each package in the index, by NAME_VERSION_ARCH.
  std::map<std::string, std::string> keys() const;

  // Where the file of each added package is, as NAME_VERSION_ARCH.deb.
  const std::filesystem::path& poolDir() const { return pool_; }

 private:
  // Whether the packages of the add being made are to be forgotten; counts it.
  bool loseThisAdd();

  const std::filesystem::path upload_, pool_;
  mutable std::mutex mutex_;
  std::optional<long> lose_left_;
  std::map<std::string, std::string> keys_;  // NAME_VERSION_ARCH -> key
};

// Whether `name` can name a file or directory right under another: not empty, not "." or
// "..", and without "/" or NUL.
bool isPlainName(std::string_view name);

}  // namespace standin
