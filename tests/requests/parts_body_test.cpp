/*
 * Checks a body made of texts and files that reads as one run of bytes. PartsBody takes its pieces
 * in order through addText and addFile, reports their total size, and serves reads from any offset
 * across the borders between them. A file changed after it was opened fails the read that reaches
 * its end, even if that read also covers good bytes.
 */
#include "requests/parts_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "temp_dir.h"

namespace debpublish {
namespace {

using testsupport::writeFile;

// One piece of a body: a text, or a file with these bytes.
struct Piece {
  // True puts `bytes` into a file of its own; false adds them as text.
  bool file;
  std::string bytes;
};

// A body of `pieces`, its files written under `dir`.
PartsBody bodyOf(const TempDir& dir, const std::vector<Piece>& pieces) {
  PartsBody body;
  int files = 0;
  for (const Piece& piece : pieces) {
    if (!piece.file) {
      body.addText(piece.bytes);
      continue;
    }
    // Only files are counted, so the first one is f1 wherever it stands; the tests below change it
    // by that name.
    const std::string name = (dir.path() / ("f" + std::to_string(++files))).string();
    writeFile(name, piece.bytes);
    Result<PackageFile> opened = PackageFile::open(name);
    EXPECT_TRUE(opened.ok()) << opened.error();
    // The body takes over a file opened before this point, so what a test writes to it later
    // counts as a change.
    body.addFile(std::move(opened.value()));
  }
  return body;
}

TEST(PartsBody, ReadsThePiecesInOrderFromAnyOffset) {
  const TempDir dir;
  struct LayoutCase {
    std::vector<Piece> pieces;
    std::string bytes;
  };
  const LayoutCase cases[] = {
      {{}, ""},
      {{{false, "head"}, {false, "+more"}}, "head+more"},
      {{{false, "--b\r\n"}, {true, "0123456789"}, {false, "\r\n--b--\r\n"}},
       "--b\r\n0123456789\r\n--b--\r\n"},
      {{{true, "abc"}, {true, ""}, {true, "defg"}}, "abcdefg"},
      {{{true, ""}, {false, "x"}, {true, ""}}, "x"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    PartsBody body = bodyOf(dir, c.pieces);
    EXPECT_EQ(body.size(), c.bytes.size());
    // Includes a buffer one byte larger than the body and a start right at its end, where the
    // first read must give 0.
    for (std::size_t chunk = 1; chunk <= c.bytes.size() + 1; ++chunk) {
      for (std::size_t start = 0; start <= c.bytes.size(); ++start) {
        SCOPED_TRACE(testing::Message() << "from " << start << " in reads of " << chunk);
        std::string read;
        std::vector<char> buffer(chunk);
        for (;;) {
          const Result<std::size_t> got = body.read(start + read.size(), buffer);
          ASSERT_TRUE(got.ok()) << got.error();
          if (got.value() == 0) break;
          // Every read fills the buffer unless the body ends.
          if (start + read.size() + chunk <= c.bytes.size()) {
            // This holds across borders: five bytes from the start of "abc", "" and "defg" are
            // "abcde".
            ASSERT_EQ(got.value(), chunk);
          }
          read.append(buffer.data(), got.value());
        }
        EXPECT_EQ(read, c.bytes.substr(start));
      }
    }
  }
}

TEST(PartsBody, FailsTheReadThatReachesTheEndOfAChangedFile) {
  const TempDir dir;
  PartsBody body = bodyOf(dir, {{false, "head:"}, {true, "0123456789"}, {false, ":tail"}});
  writeFile(dir.path() / "f1", "0123456789+");
  std::vector<char> buffer(8);
  // The head and the first bytes of the file come through; the read that would take the rest of
  // the file, and the text behind it, fails.
  ASSERT_EQ(body.read(0, buffer).value(), 8u);
  EXPECT_EQ(std::string(buffer.data(), 8), "head:012");
  const std::string changed =
      "read " + (dir.path() / "f1").string() + ": file changed while it was being sent";
  // Offset 8 is byte 3 of the file, whose last 7 bytes fit into the buffer of 8, so this read
  // reaches its end.
  EXPECT_EQ(body.read(8, buffer).error(), changed);
  std::vector<char> whole(100);
  EXPECT_EQ(body.read(0, whole).error(), changed);
}

TEST(PartsBody, ChecksAnEmptyFileWhenAReadPassesIt) {
  const TempDir dir;
  PartsBody body = bodyOf(dir, {{false, "ab"}, {true, ""}, {false, "cd"}});
  writeFile(dir.path() / "f1", "grown");
  std::vector<char> two(2);
  ASSERT_EQ(body.read(0, two).value(), 2u);
  const std::string changed =
      "read " + (dir.path() / "f1").string() + ": file changed while it was being sent";
  // The empty file lies at offset 2 without a byte of its own, so the first read, filled by "ab",
  // stops before it. A read from 2 starts at it, and one from 1 passes it to reach "c".
  EXPECT_EQ(body.read(2, two).error(), changed);
  EXPECT_EQ(body.read(1, two).error(), changed);
}

}  // namespace
}  // namespace debpublish
