#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace standin {

// The lower-case hexadecimal SHA-256, MD5, of `data`.
std::string sha256Hex(std::string_view data);
std::string md5Hex(std::string_view data);

// What a package index says of a file: its size and its hashes in lower-case hexadecimal.
struct FileDigest {
  std::uintmax_t size = 0;
  std::string sha256, md5;
  std::string error;  // why the file could not be read; empty when it was
};

// The size and hashes of the file at `path`, read as it is, in blocks; the two hashes are taken
// on two threads at once, so that a package of gigabytes costs the time of the slower one.
FileDigest digestFile(const std::filesystem::path& path);

}  // namespace standin
