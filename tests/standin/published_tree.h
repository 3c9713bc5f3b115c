#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace standin_test {

// What is wrong with the stand-in's published tree in `server_dir` (the directory given with
// --dir), for the publication debian/stable: one text per fault, empty when the tree verifies.
// It verifies as apt checks it: Release names the SHA-256 and size of main/binary-amd64/Packages
// and of each other Packages and Packages.gz under main/, Release.gpg is a signature of Release
// and InRelease is Release with its cleartext signature, both by the key in signing-key.gpg as
// gpgv checks them.
std::vector<std::string> treeFaults(const std::filesystem::path& server_dir);

// The "NAME_VERSION_ARCH" of each package that the tree's Packages file of amd64 lists.
std::set<std::string> publishedPackages(const std::filesystem::path& server_dir);

// The fields of each stanza of a Packages (or Release) file (deb822: "Name: value" lines, a
// continuation line starting with a blank; stanzas apart by blank lines).
std::vector<std::map<std::string, std::string>> stanzasOf(const std::filesystem::path& file);

// The size and SHA-256 that the Release file of the text `release` names for `path`, as
// "SIZE HASH"; empty when it names none.
std::string releaseEntry(const std::string& release, const std::string& path);

// The lower-case hexadecimal SHA-256, MD5, of `data`.
std::string sha256Of(const std::string& data);
std::string md5Of(const std::string& data);

}  // namespace standin_test
