/*
 * Checks reading a file in pieces while guarding against changes made after it was opened.
 * PackageFile::open takes regular files only and makes the size and the first bytes available;
 * read then serves any offset, and the read that reaches the end also fails if the file is no
 * longer as it was at opening. The change tests therefore open first, change the file, and then
 * read to its end to see the error.
 */
#include "requests/package_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "temp_dir.h"

namespace debpublish {
namespace {

using testsupport::writeFile;

// Bytes that differ from one position to the next, so that a misplaced block shows.
std::string numberedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // A period of 23 shares no factor with block sizes that are powers of two: byte 512 is 'g' while
  // byte 0 is 'a'.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// The file's bytes read from `offset` in reads of `chunk` bytes up to its size.
Result<std::string> readFrom(const PackageFile& file, std::uint64_t offset, std::size_t chunk) {
  std::string bytes;
  std::vector<char> buffer(chunk);
  // A start at the end, or an empty file, makes no read at all and gives an empty string.
  while (offset + bytes.size() < file.size()) {
    const Result<std::size_t> got = file.read(offset + bytes.size(), buffer);
    if (!got.ok()) return Failure{got.error()};
    // Reading nothing before the end would otherwise repeat forever.
    if (got.value() == 0) return Failure{"no progress"};
    bytes.append(buffer.data(), got.value());
  }
  return bytes;
}

TEST(PackageFile, ReadsTheHeadAndAnyRangeOfTheFile) {
  const TempDir dir;
  struct SizeCase {
    std::size_t size;
    std::size_t head_size;
  };
  // 512 and 513 lie on both sides of the head's limit.
  const SizeCase cases[] = {{0, 0}, {10, 10}, {512, 512}, {513, 512}, {100000, 512}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = numberedBytes(c.size);
    const std::filesystem::path path = dir.path() / "p.deb";
    writeFile(path, content);

    const Result<PackageFile> opened = PackageFile::open(path.string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    const PackageFile& file = opened.value();
    EXPECT_EQ(file.size(), c.size);
    EXPECT_EQ(file.head(), content.substr(0, c.head_size));
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{c.size / 3}}) {
      // The largest chunk is bigger than each of the files, so a read must also cope with a buffer
      // it cannot fill.
      for (const std::size_t chunk : {1u, 4096u, 1u << 20}) {
        if (chunk == 1 && c.size > 1000) continue;
        SCOPED_TRACE(testing::Message() << "offset " << offset << ", reads of " << chunk);
        const Result<std::string> bytes = readFrom(file, offset, chunk);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(bytes.value(), content.substr(offset));
      }
    }
    // Reading again from the start, as a resend does, gives the same bytes.
    EXPECT_EQ(readFrom(file, 0, 777).value(), content);
  }
}

TEST(PackageFile, ReportsOpenAndReadErrorsWithExactTexts) {
  const TempDir dir;
  const std::string missing = (dir.path() / "missing.deb").string();
  const std::string directory = (dir.path() / "dir.deb").string();
  const std::string fifo = (dir.path() / "fifo.deb").string();
  std::filesystem::create_directory(directory);
  // Nothing writes to this FIFO, so an open that waits for a writer would hang the test.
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

// Sets the file's modification time to a fixed time long past, so that a write after it shows.
void setOldModificationTime(const std::string& name) {
  // UTIME_OMIT leaves the access time alone. Without the old time, a rewrite of equal size could
  // land in the same clock tick as the first write and leave the modification time as it was.
  const timespec times[] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// Sets the file's modification time to a second after the one it has.
void moveModificationTime(const std::string& name) {
  struct stat status {};
  ASSERT_EQ(::stat(name.c_str(), &status), 0);
  const timespec times[] = {status.st_atim, {status.st_mtim.tv_sec + 1, status.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

TEST(PackageFile, FindsEveryChangeByTheReadThatReachesTheEnd) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "p.deb";
  const std::string name = path.string();
  const std::string changed = "read " + name + ": file changed while it was being sent";
  struct ChangeCase {
    const char* change;
    std::function<void()> make;
    bool seen_before_the_end;  // a read before the end finds it already
  };
  // Renaming over the file or removing its name leaves the opened file's bytes, size and
  // modification time as they were, so comparing those alone would miss the last two cases.
  const ChangeCase cases[] = {
      {"grows by a byte", [&] { std::filesystem::resize_file(path, 1001); }, false},
      {"grows by a block", [&] { std::filesystem::resize_file(path, 5000); }, false},
      {"shrinks by a byte", [&] { std::filesystem::resize_file(path, 999); }, false},
      {"shrinks to the head", [&] { std::filesystem::resize_file(path, 100); }, true},
      {"same size, new bytes", [&] { writeFile(path, std::string(1000, 'z')); }, false},
      {"new modification time", [&] { moveModificationTime(name); }, false},
      {"another file under the name",
       [&] {
         writeFile(dir.path() / "new.deb", numberedBytes(1000));
         std::filesystem::rename(dir.path() / "new.deb", path);
       },
       false},
      {"name removed", [&] { std::filesystem::remove(path); }, false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.change);
    writeFile(path, numberedBytes(1000));
    // This has to come before the open: set afterwards, it would itself count as a change.
    setOldModificationTime(name);
    const Result<PackageFile> opened = PackageFile::open(name);
    ASSERT_TRUE(opened.ok()) << opened.error();
    const PackageFile& file = opened.value();
    c.make();
    // Of 1000 bytes the first read takes 0 to 599 and the second reaches the end. A file cut to
    // 100 bytes cannot even fill the first read.
    std::vector<char> buffer(600);
    const Result<std::size_t> first = file.read(0, buffer);
    if (c.seen_before_the_end) {
      EXPECT_EQ(first.error(), changed);
      continue;
    }
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), 600u);
    EXPECT_EQ(file.read(600, buffer).error(), changed);
    // A resend from the start finds the change as well.
    EXPECT_EQ(readFrom(file, 0, 4096).error(), changed);
  }
}

TEST(PackageFile, ChecksAnEmptyFileOnItsOnlyRead) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "p.deb";
  writeFile(path, "");
  const Result<PackageFile> opened = PackageFile::open(path.string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::vector<char> buffer(16);
  // readFrom would make no read at size 0, so read is called directly. Offset 0 is already the
  // end, so this read has to do the check.
  EXPECT_EQ(opened.value().read(0, buffer).value(), 0u);
  writeFile(path, "now with bytes");
  EXPECT_EQ(opened.value().read(0, buffer).error(), opened.value().changedError());
}

}  // namespace
}  // namespace debpublish
