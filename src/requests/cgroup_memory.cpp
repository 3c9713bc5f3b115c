#include "requests/cgroup_memory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace debpublish {
namespace {

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";
constexpr const char* kOwnCgroups = "/proc/self/cgroup";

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

// The page cache that the kernel can reclaim in a group: "active_file" plus "inactive_file" of its
// "memory.stat"; 0 when the file is missing.
std::uint64_t reclaimableFileCache(const std::filesystem::path& stat_path) {
  const std::optional<std::string> text = readText(stat_path);
  if (!text) return 0;
  std::uint64_t total = 0;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    if (space == std::string_view::npos || (key != "active_file" && key != "inactive_file")) {
      continue;
    }
    std::uint64_t value = 0;
    const std::string_view digits = line.substr(space + 1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc()) {
      total += value;
    }
  }
  return total;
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
      const std::uint64_t cache = reclaimableFileCache(dir / "memory.stat");
      const std::uint64_t used = current - std::min(current, cache);
      const std::uint64_t left = used < *max ? *max - used : 0;
      least = std::min(least.value_or(left), left);
    }
    if (group == "/") break;
    // "/a/b" goes on with "/a", "/a" with "/".
    group = group.substr(0, std::max<std::size_t>(group.rfind('/'), 1));
  }
  return least;
}

std::optional<std::uint64_t> processMemoryLeft() {
  return cgroupMemoryLeft(kCgroupRoot, readText(kOwnCgroups).value_or(""));
}

}  // namespace debpublish
