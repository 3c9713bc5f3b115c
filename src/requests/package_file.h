#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/fd.h"
#include "util/limits.h"
#include "util/result.h"

namespace debpublish {

// The package file of one upload, open for reading. Its errors name it as it was given:
// "open NAME: CAUSE" and "read NAME: CAUSE", with the system's description of the cause
// starting in lower case ("permission denied", "is a directory", "no such file or directory").
class PackageFile {
 public:
  // Opens `name` read-only and without blocking, so that a FIFO cannot hold the run, and makes
  // the first read, of at most limits::kSniffBytes bytes. Fails when the open fails, with
  // "read NAME: not a regular file" for anything but a regular file or a directory, and when
  // that read fails (for a directory with "is a directory").
  static Result<PackageFile> open(std::string_view name);

  // The bytes of the first read.
  std::string_view head() const { return {head_.data(), head_size_}; }
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

  // Reserves room in `out` for the file's bytes and `extra` more, in one allocation. Fails with
  // "read NAME: file too large to hold in memory" when that exceeds what the process's control
  // group still allows (cgroupMemoryLeft) or the allocation fails.
  Error reserve(std::string& out, std::uint64_t extra) const;

  // Appends the file's bytes to `out`: the head, then the rest read in sequence to the end, and
  // closes the file on every path. Fails when a read fails, and with
  // "read NAME: file changed while reading" when the bytes read differ in number from size().
  Error appendContent(std::string& out);

 private:
  Error readError(int error) const;
  Error fileChanged() const;

  std::string name_;
  Fd fd_;
  std::uint64_t size_ = 0;
  std::array<char, limits::kSniffBytes> head_{};
  std::size_t head_size_ = 0;
};

}  // namespace debpublish
