/*
 * Feeds multipart bodies to a FormReader through write() and compares the files it spools to disk,
 * or its error text, with what was sent. Each reader spools below a temporary directory of its
 * own. The error is read after the last write, since only then is a body known to be cut short,
 * and stored files are read while the reader lives, because its end removes the spool.
 */
#include "standin/multipart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "multipart_layout.h"
#include "temp_dir.h"

namespace standin {
namespace {

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

constexpr const char* kType = "multipart/form-data; boundary=b0und";

TEST(FormReader, StoresEveryFilePartInPiecesOfAnySize) {
  // The explicit length 11 keeps the three zero bytes after the 8-byte "!<arch>\n". The text
  // "\r\n--b0un" lacks only the last letter of a delimiter, so it has to come back as content, as
  // does the line break that ends "doc\r\n".
  const std::vector<testsupport::ExpectedPart> sent = {
      {"hello_1.0-1_amd64.deb", "application/octet-stream",
       std::string("!<arch>\n\0\0\0", 11) + "--b0un\r\n--b0un" + std::string(5000, 'x')},
      {"hello-doc_1.0-1_all.deb", "text/plain; charset=utf-8", "doc\r\n"},
      {"empty.deb", "text/plain; charset=utf-8", ""},
  };
  const std::string body = testsupport::expectedUploadBody("b0und", sent);
  // Pieces of 1 byte split every delimiter at each position, while 100000 exceeds the whole body
  // and makes it a single write.
  for (const size_t piece : {1u, 2u, 7u, 64u, 4096u, 100000u}) {
    SCOPED_TRACE(piece);
    const TempDir dir;
    FormReader reader(kType, dir.path() / "spool");
    for (size_t at = 0; at < body.size(); at += piece) {
      reader.write(std::string_view(body).substr(at, piece));
    }
    EXPECT_EQ(reader.error(), "");
    ASSERT_EQ(reader.parts().size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(i);
      const FormPart& part = reader.parts()[i];
      EXPECT_EQ(part.name, "file");
      EXPECT_EQ(part.file_name, sent[i].escaped_name);
      EXPECT_EQ(part.content_type, sent[i].media_type);
      EXPECT_EQ(part.size, sent[i].content.size());
      EXPECT_EQ(fileBytes(part.stored), sent[i].content);
    }
  }
}

TEST(FormReader, LeavesZerosAsHolesAndRemovesItsSpool) {
  const TempDir dir;
  // 64 MiB of zeros lie between two short runs of other bytes, so nearly all of the file can be a
  // hole.
  const std::string content = "!<arch>\n" + std::string(std::size_t{64} << 20, '\0') + "end";
  const std::string body =
      testsupport::expectedUploadBody("b0und", {{"big.deb", "application/octet-stream", content}});
  {
    FormReader reader(kType, dir.path() / "spool");
    for (size_t at = 0; at < body.size(); at += 16384) {
      reader.write(std::string_view(body).substr(at, 16384));
    }
    ASSERT_EQ(reader.error(), "");
    ASSERT_EQ(reader.parts().size(), 1u);
    const std::filesystem::path stored = reader.parts()[0].stored;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing both 64 MiB strings.
    EXPECT_TRUE(fileBytes(stored) == content);
    struct stat status {};
    ASSERT_EQ(::stat(stored.c_str(), &status), 0);
    // st_blocks counts units of 512 bytes, so this bounds the disk space used to under 1 MiB,
    // whatever the file's length.
    EXPECT_LT(status.st_blocks * 512, std::int64_t{1} << 20);
  }
  // The reader is gone but the temporary directory still stands, so the removal is the reader's
  // own.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "spool"));
}

TEST(FormReader, TellsWhyABodyIsNoForm) {
  struct BadCase {
    std::string content_type;
    std::string body;
    std::string error;
  };
  // "--b0undXX" starts with the boundary, so it fails for its missing end instead. A close
  // delimiter alone is a valid form without parts.
  const BadCase cases[] = {
      {"application/json", "{}", "request Content-Type isn't multipart/form-data"},
      {"multipart/form-data", "--\r\n", "request Content-Type isn't multipart/form-data"},
      {kType, "", "the body does not start with the boundary"},
      {kType, "--other\r\n", "the body does not start with the boundary"},
      {kType, "--b0und\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nabc",
       "the body ends before the close delimiter"},
      {kType, "--b0und\r\nX: y\r\n\r\nabc\r\n--b0und", "the body ends before the close delimiter"},
      {kType, "--b0undXX", "the body ends before the close delimiter"},
      {kType, "--b0und--\r\n", ""},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.body);
    const TempDir dir;
    FormReader reader(c.content_type, dir.path() / "spool");
    reader.write(c.body);
    EXPECT_EQ(reader.error(), c.error);
  }
}

}  // namespace
}  // namespace standin
