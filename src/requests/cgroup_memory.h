#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace debpublish {

// The bytes that the cgroup v2 hierarchy mounted at `root` still lets the process allocate:
// the least `memory.max` less what the group uses (0 when above it) of the group that
// `proc_self_cgroup` (the text of /proc/self/cgroup) names and of every group above it that
// sets a limit. What a group uses is its `memory.current` without the file cache that the kernel
// can reclaim (`active_file` and `inactive_file` of its `memory.stat`), such as the package that
// the build just wrote. None when no such group sets one or the text names no cgroup v2 group.
std::optional<std::uint64_t> cgroupMemoryLeft(const std::filesystem::path& root,
                                              std::string_view proc_self_cgroup);

// cgroupMemoryLeft for this process, from /sys/fs/cgroup and /proc/self/cgroup.
std::optional<std::uint64_t> processMemoryLeft();

}  // namespace debpublish
