#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace standin_test {

// What is wrong with the stand-in's published tree in `server_dir` (the directory given with
// --dir), for the publication debian/stable: one text per fault, empty when the tree verifies.
// It verifies when the Release file names the SHA-256 and size of main/binary-amd64/Packages, and
// Release.sig is a valid Ed25519 signature of Release by the key in signing-key.pem.
std::vector<std::string> treeFaults(const std::filesystem::path& server_dir);

// The "NAME_VERSION_ARCH" of each package that the tree's Packages file lists.
std::set<std::string> publishedPackages(const std::filesystem::path& server_dir);

}  // namespace standin_test
