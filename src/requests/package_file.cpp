#include "requests/package_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "requests/cgroup_memory.h"
#include "util/system_cause.h"

namespace debpublish {
namespace {

// One read(2) of at most `size` bytes, made again when a signal interrupts it.
ssize_t readSome(int fd, char* into, std::size_t size) {
  ssize_t got = 0;
  do {
    got = ::read(fd, into, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Asks for transparent huge pages for the whole pages of [data, data + size), then maps them all
// in one call: a large body then costs a few hundred page faults, taken in one go, instead of one
// trap for every 4 KiB. Both are hints; a kernel that takes neither leaves the pages as they are.
void prepareLargeBuffer(char* data, std::size_t size) {
  static const auto kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::size_t lead = static_cast<std::size_t>((kPage - start % kPage) % kPage);
  if (size <= lead) return;
  const std::size_t length = (size - lead) / kPage * kPage;
  if (length == 0) return;
  char* const pages = data + lead;
  ::madvise(pages, length, MADV_HUGEPAGE);
  ::madvise(pages, length, MADV_POPULATE_WRITE);
}

}  // namespace

Result<PackageFile> PackageFile::open(std::string_view name) {
  PackageFile opened;
  opened.name_ = std::string(name);
  const int fd = ::open(opened.name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure{"open " + opened.name_ + ": " + systemCause(errno)};
  opened.fd_ = Fd(fd);

  struct stat status {};
  if (::fstat(fd, &status) != 0) return Failure{opened.readError(errno)};
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return Failure{"read " + opened.name_ + ": not a regular file"};
  }
  const ssize_t got = readSome(fd, opened.head_.data(), limits::kSniffBytes);
  if (got < 0) return Failure{opened.readError(errno)};
  opened.size_ = static_cast<std::uint64_t>(status.st_size);
  opened.head_size_ = static_cast<std::size_t>(got);
  return opened;
}

Error PackageFile::reserve(std::string& out, std::uint64_t extra) const {
  Error too_large = "read " + name_ + ": file too large to hold in memory";
  if (extra > std::numeric_limits<std::uint64_t>::max() - size_) return too_large;
  const std::uint64_t needed = size_ + extra;
  const std::optional<std::uint64_t> left = processMemoryLeft();
  if (needed > out.max_size() - out.size() || (left && needed > *left)) return too_large;
  try {
    out.reserve(out.size() + static_cast<std::size_t>(needed));
  } catch (const std::bad_alloc&) {
    return too_large;
  }
  prepareLargeBuffer(out.data(), out.capacity());
  return {};
}

Error PackageFile::appendContent(std::string& out) {
  const Fd fd = std::move(fd_);  // closed when this returns, on every path
  out += head();
  if (head_size_ > size_) return fileChanged();
  const std::size_t start = out.size();
  const auto rest = static_cast<std::size_t>(size_ - head_size_);
  out.resize(start + rest);
  std::size_t filled = 0;
  while (filled < rest) {
    const ssize_t got = readSome(fd.get(), out.data() + start + filled, rest - filled);
    if (got < 0) return readError(errno);
    if (got == 0) return fileChanged();
    filled += static_cast<std::size_t>(got);
  }
  // The end of the file must come now; a byte more means that it grew.
  char probe = 0;
  const ssize_t got = readSome(fd.get(), &probe, 1);
  if (got < 0) return readError(errno);
  if (got > 0) return fileChanged();
  return {};
}

Error PackageFile::readError(int error) const {
  return "read " + name_ + ": " + systemCause(error);
}

Error PackageFile::fileChanged() const { return "read " + name_ + ": file changed while reading"; }

}  // namespace debpublish
