/*
 * Opens a package file once and serves its bytes by offset, failing when the file turns out to
 * have changed since the opening. open() keeps the fstat result, and both the size that bounds
 * every read and the later comparison go by it. read() is positional, so calls share no file
 * position, and it runs unchanged() only when a read reaches the kept size. sha256Of drives read()
 * from front to back, so a file with bytes has passed that check before its digest is given.
 */
#include "requests/package_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "util/error.h"
#include "util/sha256.h"

namespace debpublish {
namespace {

// One pread(2) of at most `size` bytes at `offset`, made again when a signal interrupts it.
ssize_t readSomeAt(int fd, char* into, std::size_t size, std::uint64_t offset) {
  ssize_t got = 0;
  do {
    got = ::pread(fd, into, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Result<PackageFile> PackageFile::open(std::string_view name) {
  PackageFile opened;
  opened.name_ = std::string(name);
  const int fd = ::open(opened.name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure{"open " + opened.name_ + ": " + systemCause(errno)};
  opened.fd_ = Fd(fd);

  if (::fstat(fd, &opened.opened_) != 0) return Failure{opened.readError(errno)};
  const mode_t mode = opened.opened_.st_mode;
  // A directory is let through so that the read below fails with the system's own cause.
  if (!S_ISREG(mode) && !S_ISDIR(mode)) {
    return Failure{"read " + opened.name_ + ": not a regular file"};
  }
  const ssize_t got = readSomeAt(fd, opened.head_.data(), limits::kSniffBytes, 0);
  if (got < 0) return Failure{opened.readError(errno)};
  opened.size_ = static_cast<std::uint64_t>(opened.opened_.st_size);
  // The file may have grown between fstat and this read. With 10 bytes at fstat and 14 read,
  // head() still shows 10, in step with size().
  opened.head_size_ = std::min(static_cast<std::size_t>(got), opened.size_);
  return opened;
}

Result<std::size_t> PackageFile::read(std::uint64_t offset, std::span<char> into) const {
  // An offset equal to size_ is valid: it asks for no bytes but still runs the check at the end,
  // which is how an empty file gets checked. Beyond size_, the subtraction below would wrap.
  if (offset > size_) return Failure{changedError()};
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset));
  std::size_t filled = 0;
  while (filled < wanted) {
    const ssize_t got =
        readSomeAt(fd_.get(), into.data() + filled, wanted - filled, offset + filled);
    if (got < 0) return Failure{readError(errno)};
    // End of file before `wanted` bytes came means the file is now shorter than at the opening.
    if (got == 0) return Failure{changedError()};
    filled += static_cast<std::size_t>(got);
  }
  if (offset + filled == size_) {
    const Result<bool> same = unchanged();
    if (!same.ok()) return Failure{same.error()};
    if (!same.value()) return Failure{changedError()};
  }
  return filled;
}

Result<bool> PackageFile::unchanged() const {
  char probe = 0;
  const ssize_t got = readSomeAt(fd_.get(), &probe, 1, size_);
  if (got < 0) return Failure{readError(errno)};
  struct stat now {};
  if (::fstat(fd_.get(), &now) != 0) return Failure{readError(errno)};
  // When the name no longer leads anywhere, same_file is false, so the answer is "changed" and not
  // a read error.
  struct stat named {};
  // A file put in its place under the same name counts as a change too.
  const bool same_file = ::stat(name_.c_str(), &named) == 0 && named.st_dev == opened_.st_dev &&
                         named.st_ino == opened_.st_ino;
  // The change time is compared too, because a program can set the modification time back, which
  // itself moves the change time.
  return got == 0 && same_file && now.st_size == opened_.st_size &&
         sameTime(now.st_mtim, opened_.st_mtim) && sameTime(now.st_ctim, opened_.st_ctim);
}

Error PackageFile::readError(int error) const {
  return "read " + name_ + ": " + systemCause(error);
}

Error PackageFile::changedError() const {
  return "read " + name_ + ": file changed while it was being sent";
}

// The bytes that each read of sha256Of takes at most.
constexpr std::size_t kHashReadBytes = std::size_t{64} << 10;

Result<std::string> sha256Of(const PackageFile& file, std::string_view name) {
  Result<Sha256> hash = Sha256::make();
  if (!hash.ok()) return Failure{"cannot compute the SHA-256 of " + std::string(name)};
  std::array<char, kHashReadBytes> buffer{};
  std::uint64_t offset = 0;
  while (offset < file.size()) {
    const Result<std::size_t> read = file.read(offset, buffer);
    if (!read.ok()) return Failure{read.error()};
    hash.value().add({buffer.data(), read.value()});
    // Each read gives at least one byte here, so the loop ends: 150000 bytes come as 65536, 65536
    // and 18928.
    offset += read.value();
  }
  return hash.value().hex();
}

}  // namespace debpublish
