#include "requests/package_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "files.h"
#include "temp_dir.h"
#include "util/system_cause.h"

namespace debpublish {
namespace {

using testsupport::writeFile;

// Bytes that differ from one position to the next, so that a misplaced block shows.
std::string numberedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

TEST(PackageFile, ReadsHeadOnceAndThenTheWholeFile) {
  const TempDir dir;
  struct SizeCase {
    std::size_t size;
    std::size_t head_size;
  };
  const SizeCase cases[] = {{0, 0}, {10, 10}, {512, 512}, {513, 512}, {100000, 512}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = numberedBytes(c.size);
    const std::filesystem::path path = dir.path() / "p.deb";
    writeFile(path, content);

    Result<PackageFile> opened = PackageFile::open(path.string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    PackageFile& file = opened.value();
    EXPECT_EQ(file.size(), c.size);
    EXPECT_EQ(file.head(), content.substr(0, c.head_size));
    std::string out = "before:";
    ASSERT_EQ(file.appendContent(out), "");
    EXPECT_EQ(out, "before:" + content);
  }
}

TEST(PackageFile, ReportsOpenAndReadErrorsWithExactTexts) {
  const TempDir dir;
  const std::string missing = (dir.path() / "missing.deb").string();
  const std::string directory = (dir.path() / "dir.deb").string();
  const std::string fifo = (dir.path() / "fifo.deb").string();
  std::filesystem::create_directory(directory);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  struct ErrorCase {
    std::string name;
    std::string error;
  };
  const ErrorCase cases[] = {
      {missing, "open " + missing + ": no such file or directory"},
      {directory, "read " + directory + ": is a directory"},
      {fifo, "read " + fifo + ": not a regular file"},
      {"/dev/null", "read /dev/null: not a regular file"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackageFile::open(c.name).error(), c.error);
  }
}

TEST(PackageFile, ReportsFileThatChangedSizeAfterOpening) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "p.deb";
  const std::string name = path.string();
  for (const std::uintmax_t new_size : {1001u, 1200u, 999u, 600u, 100u}) {
    SCOPED_TRACE(new_size);
    writeFile(path, numberedBytes(1000));
    Result<PackageFile> opened = PackageFile::open(name);
    ASSERT_TRUE(opened.ok()) << opened.error();
    PackageFile& file = opened.value();
    std::filesystem::resize_file(path, new_size);
    std::string out;
    EXPECT_EQ(file.appendContent(out), "read " + name + ": file changed while reading");
  }
}

TEST(PackageFile, ReservesRoomForFileAndExtraBytes) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "p.deb";
  writeFile(path, numberedBytes(1000));
  Result<PackageFile> opened = PackageFile::open(path.string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  PackageFile& file = opened.value();
  std::string out;
  ASSERT_EQ(file.reserve(out, 251), "");
  EXPECT_GE(out.capacity(), 1251u);
}

TEST(PackageFile, RefusesBodyTooLargeForMemory) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "p.deb";
  writeFile(path, "x");
  Result<PackageFile> opened = PackageFile::open(path.string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  PackageFile& file = opened.value();
  const std::string too_large = "read " + path.string() + ": file too large to hold in memory";
  std::string out;
  EXPECT_EQ(file.reserve(out, std::numeric_limits<std::uint64_t>::max()), too_large);
  EXPECT_EQ(file.reserve(out, out.max_size()), too_large);
}

}  // namespace
}  // namespace debpublish
