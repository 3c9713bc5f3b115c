#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "signing_key.h"

namespace standin {

// The published tree of the stand-in's one publication, under DIR/public/FOLDER/, as apt reads
// it: in dists/DISTRO/, main/binary-ARCH/Packages and Packages.gz for each architecture (and
// Packages.xz for the kinds of broken tree that need it), the
// Release file that holds the size, MD5 and SHA-256 of each, InRelease (Release with its
// cleartext signature) and Release.gpg (its detached signature), signed by an OpenPGP key made at
// start whose public half is DIR/signing-key.asc and DIR/signing-key.gpg; in pool/main/, the file
// of each package. A publish writes the indexes, then Release, then the two signatures, each
// file to a temporary one renamed into place, so that a publish that stops part-way leaves a
// Release or a signature that does not match, as a real server does. Safe to use from several
// threads.
class Publication {
 public:
  struct Pace {
    // How long each of the three steps of a publish takes.
    std::chrono::milliseconds step{0};
    // A publish that finds another one in progress when a step ends fails there; otherwise
    // publishes wait for each other.
    bool busy_fails = false;
  };
  // How the tree is shown to its readers.
  struct Showing {
    // From the start of a publish's writing until this long after it ended, the readers are shown
    // the dists/ tree as it was before, as a CDN shows what it holds.
    std::chrono::milliseconds lag{0};
    // How the tree is broken (--break-public): its files as each publish writes them, or how
    // the server sends them (broken()).
    TreeBreak broken = TreeBreak::None;
  };
  // `packages`: where the repository keeps the file of each added package, as
  // NAME_VERSION_ARCH.deb. `prefix`: the publication's prefix as the listing shows it ("." for
  // none), which the paths of its pool start with in error texts.
  Publication(const std::filesystem::path& dir, std::filesystem::path packages,
              const std::string& folder, const std::string& prefix, const std::string& distro,
              Pace pace, Showing showing);

  // Why the tree cannot be written; empty when it can.
  const std::string& error() const { return error_; }

  // DIR/public, the root of what the readers are shown.
  const std::filesystem::path& root() const { return root_; }
  TreeBreak broken() const { return showing_.broken; }
  // The public half of the signing key, ASCII-armoured.
  std::filesystem::path armouredKey() const { return armoured_key_; }

  // Publishes the packages of `keys` (NAME_VERSION_ARCH -> "Pamd64 NAME VERSION HASH"). Returns
  // why it stopped, leaving what it wrote so far, or empty once all is written. The publication's
  // pool keeps the file of each package it published, as a real server does: a package of that
  // name whose bytes (HASH) differ fails the publish with "unable to process packages: error
  // putting file to PREFIX/pool/main/N/NAME/NAME_VERSION_ARCH.deb: file already exists and is
  // different: ...", unless `force_overwrite` lets it replace the file.
  // Each package goes into main/binary-ARCH/Packages of its own architecture; one of "all" into
  // that of every architecture of the publish, which are `architectures` (those the publish body
  // names) and those of its packages, amd64 when none.
  std::string update(const std::map<std::string, std::string>& keys, bool force_overwrite = false,
                     const std::vector<std::string>& architectures = {});

  // What the readers are shown at `path` (relative to root(), its segments joined by "/"): the
  // file on disk, or, while the tree before a publish is shown (Showing::lag), the bytes that
  // it held there, or nothing when it held no such file.
  struct Shown {
    enum class From { Disk, Held, Nowhere } from = From::Disk;
    std::string bytes;  // when From::Held
  };
  Shown shown(const std::string& path) const;

 private:
  // Puts the file of each package of `keys` in the publication's pool; fails, putting none,
  // when one meets another file of its name and `force_overwrite` is false.
  std::string putInPool(const std::map<std::string, std::string>& keys, bool force_overwrite);
  // The Packages stanza of each package of `keys`, by NAME_VERSION_ARCH, each read once.
  std::map<std::string, std::string> stanzas(const std::map<std::string, std::string>& keys,
                                             std::string& error);

  const std::filesystem::path root_, packages_, folder_, dists_;
  const std::string shown_dists_;  // dists_ relative to root_, followed by "/"
  const std::string pool_prefix_;  // "PREFIX/" or empty
  const Pace pace_;
  const Showing showing_;
  const std::filesystem::path armoured_key_;
  const SigningKey key_;
  std::string error_;
  std::mutex queue_;          // held for a whole publish unless pace_.busy_fails
  mutable std::mutex mutex_;  // guards the members below and the files
  int in_progress_ = 0;
  std::map<std::string, std::string> pool_;     // NAME_VERSION_ARCH -> HASH of each file put there
  std::map<std::string, std::string> stanzas_;  // key -> its Packages stanza
  std::map<std::string, std::string> held_;     // what the readers are shown while the tree lags
  std::chrono::steady_clock::time_point lag_end_{};
};

}  // namespace standin
