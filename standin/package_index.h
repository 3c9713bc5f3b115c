#pragma once

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "package_id.h"

namespace standin {

// The path of a package's file in a publication's pool, as a Debian archive files it:
// "pool/main/N/NAME/NAME_VERSION_ARCH.deb", N the first letter of NAME.
std::string poolPath(const PackageId& id);

struct Stanza {
  std::string text;   // the stanza, ending in an empty line
  std::string error;  // why the file could not be read; empty when it was
};
// The Packages stanza of the package whose file is at `file`: its control fields when the file
// is a Debian archive (as `dpkg-deb -f` shows them), else Package, Version and Architecture of
// `id`; then Filename (poolPath), Size, MD5sum and SHA256 of the file.
Stanza packageStanza(const std::filesystem::path& file, const PackageId& id);

// A file of a distribution's index: its path under dists/DISTRO/ and its bytes.
struct IndexFile {
  std::string path, bytes;
};

// The Release file of the distribution `distro` with the one component "main", made at `now`:
// Origin, Label, Suite, Codename, Date, Architectures, Components, Description, and the size, MD5
// and SHA-256 of each of `files`.
std::string releaseText(const std::string& distro, const std::set<std::string>& architectures,
                        const std::vector<IndexFile>& files, std::time_t now);

}  // namespace standin
