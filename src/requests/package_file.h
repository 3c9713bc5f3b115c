#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/fd.h"
#include "util/limits.h"

namespace debpublish {

// The package file of one upload, open for reading at any offset while the request goes out.
// Its errors name it as it was given: "open NAME: CAUSE" and "read NAME: CAUSE", with the
// system's description of the cause starting in lower case ("permission denied", "is a
// directory", "no such file or directory").
class PackageFile {
 public:
  // Opens `name` read-only and without blocking, so that a FIFO cannot hold the run, keeps its
  // identity (device and inode), size and modification and change times, and reads its first
  // bytes, at most limits::kSniffBytes. Fails when the open fails, with "read NAME: not a
  // regular file" for anything but a regular file or a directory, and when that read fails (for
  // a directory with "is a directory").
  static Result<PackageFile> open(std::string_view name);

  // The first bytes of the file.
  std::string_view head() const { return {head_.data(), head_size_}; }
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

  // Fills `into` with the file's bytes from `offset` on, at most to size(). When the read takes
  // the file up to size(), the end is checked too: no byte may follow, and the size, the times
  // and the file that the name leads to must be those kept at the opening. Fails with the read
  // error, or with changedError() when a read comes back short, finds more bytes or the end's
  // check fails.
  Result<std::size_t> read(std::uint64_t offset, std::span<char> into) const;

  // "read NAME: file changed while it was being sent".
  Error changedError() const;

 private:
  Error readError(int error) const;
  // Whether the file still is the one opened, as it was then.
  Result<bool> unchanged() const;

  std::string name_;
  Fd fd_;
  struct stat opened_ {};
  std::uint64_t size_ = 0;
  std::array<char, limits::kSniffBytes> head_{};
  std::size_t head_size_ = 0;
};

// The SHA-256 of the whole of `file`, in lower-case hex, from one read front to back. Fails with
// the read's error, or "cannot compute the SHA-256 of NAME" when OpenSSL cannot set the digest up.
Result<std::string> sha256Of(const PackageFile& file, std::string_view name);

}  // namespace debpublish
