/*
 * Builds a small cgroup v2 tree from plain files in a temporary directory and checks how much
 * memory cgroupMemoryLeft finds left for a process, given the text of its /proc/self/cgroup. Both
 * the root and that text are arguments, so the result does not depend on the machine that runs the
 * test.
 */
#include "requests/cgroup_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "files.h"
#include "temp_dir.h"

namespace debpublish {
namespace {

using testsupport::writeFile;

TEST(CgroupMemory, IsTheLeastOverOwnGroupAndItsParents) {
  const TempDir dir;
  const std::filesystem::path& root = dir.path();
  // Without `stat` the group gets no memory.stat, so those cases also cover usage taken from
  // memory.current alone.
  const auto group = [&root](std::string_view path, std::string_view max, std::string_view current,
                             std::string_view stat = {}) {
    std::filesystem::create_directories(root / path);
    writeFile(root / path / "memory.max", max);
    writeFile(root / path / "memory.current", current);
    if (!stat.empty()) writeFile(root / path / "memory.stat", stat);
  };
  writeFile(root / "cgroup.controllers", "memory\n");
  group("limited", "1000\n", "400\n");
  group("limited/unlimited", "max\n", "100\n");
  group("tight", "500\n", "450\n");
  group("tight/loose", "10000\n", "0\n");
  group("over", "100\n", "200\n");
  group("free", "max\n", "5000\n");
  // Near its limit only through page cache that can be reclaimed.
  group("cached", "1000\n", "990\n",
        "anon 90\nfile 900\nactive_file 300\ninactive_file 600\nshmem 0\n");
  // tmpfs pages count as file but live on neither file list: they stay used.
  group("tmpfs", "1000\n", "990\n",
        "anon 90\nfile 900\nactive_file 0\ninactive_file 0\nshmem 900\n");
  // The file count of 5000 is above the 100 in use, so usage must stop at zero and not wrap below
  // it: 1000 is left.
  group("odd-stat", "1000\n", "100\n", "active_file 5000\ngarbage\ninactive_file x\n");

  struct CgroupCase {
    std::string_view proc_self_cgroup;
    std::optional<std::uint64_t> left;
  };
  // A limit of max bounds nothing, so limited/unlimited gets 1000 - 400 = 600 from its parent. In
  // "cached" only 990 - (300 + 600) = 90 counts as used, which leaves 910.
  const CgroupCase cases[] = {
      {"0::/limited\n", 600},
      {"0::/limited/unlimited\n", 600},
      {"0::/tight/loose\n", 50},
      {"0::/over\n", 0},
      {"0::/free\n", std::nullopt},
      {"0::/\n", std::nullopt},
      {"0::/gone/away\n", std::nullopt},
      {"12:memory:/limited\n", std::nullopt},
      {"", std::nullopt},
      {"1:name=systemd:/\n0::/tight\n", 50},
      {"0::/cached\n", 910},
      {"0::/tmpfs\n", 10},
      {"0::/odd-stat\n", 1000},
  };
  for (const CgroupCase& c : cases) {
    SCOPED_TRACE(c.proc_self_cgroup);
    EXPECT_EQ(cgroupMemoryLeft(root, c.proc_self_cgroup), c.left);
  }
}

}  // namespace
}  // namespace debpublish
