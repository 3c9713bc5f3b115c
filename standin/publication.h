#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "signing_key.h"

namespace standin {

// The published tree of the stand-in's one publication, under DIR/public/FOLDER/dists/DISTRO/:
// main/binary-ARCH/Packages for each architecture, the Release file that holds the SHA-256 of
// each Packages, and
// Release.sig, the Ed25519 signature of Release by the key whose public half is
// DIR/signing-key.pem. A publish writes the three one after the other, each to a temporary file
// renamed into place, so that a publish that stops part-way leaves a Release or a signature that
// does not match, as a real server does. Safe to use from several threads.
class Publication {
 public:
  struct Pace {
    // How long each of the three steps of a publish takes.
    std::chrono::milliseconds step{0};
    // A publish that finds another one in progress when a step ends fails there; otherwise
    // publishes wait for each other.
    bool busy_fails = false;
  };
  // `prefix`: the publication's prefix as the listing shows it ("." for none), which the paths
  // of its pool start with.
  Publication(const std::filesystem::path& dir, const std::string& folder,
              const std::string& prefix, const std::string& distro, Pace pace);

  // Why the tree cannot be written; empty when it can.
  const std::string& error() const { return error_; }

  // Publishes the packages of `keys` (NAME_VERSION_ARCH -> "Pamd64 NAME VERSION HASH"). Returns
  // why it stopped, leaving what it wrote so far, or empty once all three are written. The
  // publication's pool keeps the file of each package it published, as a real server does: a
  // package of that name whose bytes (HASH) differ fails the publish with "unable to process
  // packages: error putting file to PREFIX/pool/main/N/NAME/NAME_VERSION_ARCH.deb: file already
  // exists and is different: ...", unless `force_overwrite` lets it replace the file.
  // Each package goes into main/binary-ARCH/Packages of its own architecture; one of "all" into
  // that of every architecture of the publish, which are `architectures` (those the publish body
  // names) and those of its packages, amd64 when none.
  std::string update(const std::map<std::string, std::string>& keys, bool force_overwrite = false,
                     const std::vector<std::string>& architectures = {});

 private:
  // Puts the file of each package of `keys` in the publication's pool; fails, putting none,
  // when one meets another file of its name and `force_overwrite` is false.
  std::string putInPool(const std::map<std::string, std::string>& keys, bool force_overwrite);

  const std::filesystem::path dists_;
  const std::string pool_prefix_;  // "PREFIX/" or empty
  const Pace pace_;
  const SigningKey key_;
  std::string error_;
  std::mutex queue_;  // held for a whole publish unless pace_.busy_fails
  std::mutex mutex_;  // guards in_progress_ and the files
  int in_progress_ = 0;
  std::map<std::string, std::string> pool_;  // NAME_VERSION_ARCH -> HASH of each file put there
};

}  // namespace standin
