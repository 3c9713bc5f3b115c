#include "repo/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <utility>

#include "system_cause.h"

namespace debpublish {
namespace {

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";
constexpr const char* kOwnCgroups = "/proc/self/cgroup";

// One read(2) of at most `size` bytes, made again when a signal interrupts it.
ssize_t readSome(int fd, char* into, std::size_t size) {
  ssize_t got = 0;
  do {
    got = ::read(fd, into, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The whole text of a small file, or none when it cannot be opened.
std::optional<std::string> readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// The number in a cgroup interface file such as "memory.max", which ends in a line feed; none
// when the file is missing or holds anything else ("max" among them).
std::optional<std::uint64_t> readCgroupNumber(const std::filesystem::path& path) {
  const std::optional<std::string> text = readText(path);
  if (!text) return std::nullopt;
  const char* const end = text->data() + text->size();
  std::uint64_t value = 0;
  const auto [next, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || (next != end && std::string_view(next, end) != "\n")) {
    return std::nullopt;
  }
  return value;
}

// The group path ("/" or "/a/b") of the cgroup v2 line "0::PATH".
std::optional<std::string_view> unifiedGroup(std::string_view proc_self_cgroup) {
  while (!proc_self_cgroup.empty()) {
    const std::size_t end = proc_self_cgroup.find('\n');
    const std::string_view line = proc_self_cgroup.substr(0, end);
    if (line.starts_with("0::/")) return line.substr(3);
    if (end == std::string_view::npos) break;
    proc_self_cgroup.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

Error PackageFile::open(std::string_view name, PackageFile& file) {
  PackageFile opened;
  opened.name_ = std::string(name);
  const int fd = ::open(opened.name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "open " + opened.name_ + ": " + systemCause(errno);
  opened.fd_ = Fd(fd);

  struct stat status {};
  if (::fstat(fd, &status) != 0) return opened.readError(errno);
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return "read " + opened.name_ + ": not a regular file";
  }
  const ssize_t got = readSome(fd, opened.head_.data(), kHeadSize);
  if (got < 0) return opened.readError(errno);
  opened.size_ = static_cast<std::uint64_t>(status.st_size);
  opened.head_size_ = static_cast<std::size_t>(got);
  file = std::move(opened);
  return {};
}

Error PackageFile::reserve(std::string& out, std::uint64_t extra) const {
  Error too_large = "read " + name_ + ": file too large to hold in memory";
  if (extra > std::numeric_limits<std::uint64_t>::max() - size_) return too_large;
  const std::uint64_t needed = size_ + extra;
  const std::optional<std::uint64_t> left =
      cgroupMemoryLeft(kCgroupRoot, readText(kOwnCgroups).value_or(""));
  if (needed > out.max_size() - out.size() || (left && needed > *left)) return too_large;
  try {
    out.reserve(out.size() + static_cast<std::size_t>(needed));
  } catch (const std::bad_alloc&) {
    return too_large;
  }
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

std::optional<std::uint64_t> cgroupMemoryLeft(const std::filesystem::path& root,
                                              std::string_view proc_self_cgroup) {
  const std::optional<std::string_view> own_group = unifiedGroup(proc_self_cgroup);
  if (!own_group) return std::nullopt;
  std::optional<std::uint64_t> least;
  std::string_view group = *own_group;
  while (true) {
    const std::filesystem::path dir = root / std::filesystem::path(group).relative_path();
    if (const std::optional<std::uint64_t> max = readCgroupNumber(dir / "memory.max")) {
      const std::uint64_t current = readCgroupNumber(dir / "memory.current").value_or(0);
      const std::uint64_t left = current < *max ? *max - current : 0;
      least = std::min(least.value_or(left), left);
    }
    if (group == "/") break;
    // "/a/b" goes on with "/a", "/a" with "/".
    group = group.substr(0, std::max<std::size_t>(group.rfind('/'), 1));
  }
  return least;
}

}  // namespace debpublish
