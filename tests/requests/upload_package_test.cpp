/*
 * Checks, with real files in temporary directories, that package files become the exact bytes of a
 * multipart upload body, and that such a body can be read from any offset in reads of any size.
 * The upload tests write files, call encoded, take the random-looking boundary out of the content
 * type with boundaryOf, and compare what bodyBytes reads against a layout built around that same
 * boundary. The PartsBody tests go one level lower: bodyOf assembles text and file pieces
 * directly, and the files are then changed behind the body to see which reads fail. The last test
 * covers the escaping of file names by itself.
 */
#include "requests/upload_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "multipart_layout.h"
#include "temp_dir.h"

namespace debpublish {
namespace {

using testsupport::ExpectedPart;
using testsupport::expectedUploadBody;
using testsupport::writeFile;

using namespace std::literals;

// These 30 characters and a boundary of 60 hex digits make up the 90 that boundaryOf expects.
constexpr std::string_view kTypePrefix = "multipart/form-data; boundary=";

// The start of a Debian package followed by filler up to `size` bytes.
std::string packageBytes(std::size_t size) {
  // The s suffix applies to the whole joined literal and keeps the bytes after the embedded NULs,
  // which a plain C string would lose. The literal is split after \xFD because the hex escape
  // would otherwise take the following 7 as another digit.
  std::string bytes =
      "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n"
      "control.tar.xz  1700000000  0     0     100644  800       `\n\xFD"
      "7zXZ\0\0\x04\xE6\xD6\xB4\x46"s;
  // This also shortens: a size smaller than the literal would cut into it, so callers ask for
  // several hundred bytes or more.
  bytes.resize(size, '\x5A');
  return bytes;
}

// The boundary of an encoded body, after checking the form of its content type.
std::string boundaryOf(const Body& body) {
  // These are EXPECT checks because ASSERT needs a function returning void. The test therefore
  // goes on after a mismatch, and substr throws if the content type is shorter than the prefix.
  EXPECT_EQ(body.content_type.size(), 90u);
  EXPECT_TRUE(body.content_type.starts_with(kTypePrefix)) << body.content_type;
  const std::string boundary = body.content_type.substr(kTypePrefix.size());
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos) << boundary;
  return boundary;
}

// Every byte of an encoded body, read from its source from offset 0 in reads of `chunk` bytes,
// as the transfer reads it; stops at the first failed read.
Result<std::string> bodyBytes(const Body& body, std::size_t chunk = 4096) {
  if (!body.source) return Failure{"the body has no source"};
  std::string bytes;
  std::vector<char> buffer(chunk);
  for (;;) {
    // The count of bytes gathered so far is the next offset, so a short read is simply continued
    // from where it ended. A read of 0 bytes marks the end.
    Result<std::size_t> got = body.source->read(bytes.size(), buffer);
    if (!got.ok()) return Failure{got.error()};
    if (got.value() == 0) break;
    bytes.append(buffer.data(), got.value());
  }
  // The size that the body announces must equal what its source delivers.
  EXPECT_EQ(bytes.size(), body.size());
  return bytes;
}

// Encodes the body of the files named `pkgs`, which must succeed.
Body encoded(const std::vector<std::string>& pkgs) {
  Body body;
  // An empty string means success; anything else is the error text, which the failed check prints.
  EXPECT_EQ(encodeUploadBody(pkgs, body), "");
  return body;
}

TEST(UploadPackage, BodyOfDebianPackageIsExactInReadsOfAnySize) {
  const TempDir dir;
  const std::string path = (dir.path() / "hello_1.0_amd64.deb").string();
  const std::string content = packageBytes(10000);
  writeFile(path, content);

  const Body body = encoded({path});
  const std::string boundary = boundaryOf(body);
  const std::string expected =
      expectedUploadBody(boundary, {{"hello_1.0_amd64.deb", "application/octet-stream", content}});
  // The framing takes 208 bytes besides name, type and content: 64 for the opening boundary line,
  // 76 for the fixed header text and blank line, 2 for the line break after the content and 66 for
  // the closing boundary line. With a name of 19, a type of 24 and 10000 bytes of content, that
  // gives 10251.
  EXPECT_EQ(body.size(), 10251u);
  // The content comes from the source alone, with no copy of it in bytes.
  EXPECT_EQ(body.bytes, "");
  EXPECT_FALSE(body.holds_secret);
  // The sizes run from one byte at a time to 2097152, where a single read has room for the whole
  // body.
  for (const std::size_t chunk : {1u, 7u, 230u, 231u, 512u, 4096u, 1u << 21}) {
    SCOPED_TRACE(chunk);
    const Result<std::string> bytes = bodyBytes(body, chunk);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes.value(), expected);
  }
}

TEST(UploadPackage, EachFileIsOnePartInOrderUnderOneBoundary) {
  const TempDir dir;
  const std::string first = (dir.path() / "hello_1.0_amd64.deb").string();
  const std::string second = (dir.path() / "hello-doc_1.0_all.deb").string();
  const std::string empty = (dir.path() / "empty_1.0_all.deb").string();
  writeFile(first, packageBytes(3000));
  writeFile(second, "plain text\n");
  writeFile(empty, "");

  struct ListCase {
    std::vector<std::string> pkgs;
    std::vector<ExpectedPart> parts;
  };
  const ExpectedPart first_part{"hello_1.0_amd64.deb", "application/octet-stream",
                                packageBytes(3000)};
  const ExpectedPart second_part{"hello-doc_1.0_all.deb", "text/plain; charset=utf-8",
                                 "plain text\n"};
  const ExpectedPart empty_part{"empty_1.0_all.deb", "text/plain; charset=utf-8", ""};
  // The last case lists one path twice, which must give two parts, and puts empty files at both
  // ends, where a part has headers but no content.
  const ListCase cases[] = {
      {{first, second}, {first_part, second_part}},
      {{second, first}, {second_part, first_part}},
      {{empty, first, empty}, {empty_part, first_part, empty_part}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pkgs));
    const Body body = encoded(c.pkgs);
    const Result<std::string> bytes = bodyBytes(body, 1000);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes.value(), expectedUploadBody(boundaryOf(body), c.parts));
  }
}

TEST(UploadPackage, TwoBodiesDifferOnlyInTheBoundary) {
  const TempDir dir;
  const std::string path = (dir.path() / "hello_1.0_amd64.deb").string();
  writeFile(path, packageBytes(2000));

  const Body first = encoded({path});
  const Body second = encoded({path});
  const std::string first_boundary = boundaryOf(first);
  const std::string second_boundary = boundaryOf(second);
  // With equal boundaries the rewriting below would change nothing and prove nothing.
  ASSERT_NE(first_boundary, second_boundary);

  std::string rewritten = bodyBytes(first).value();
  // One part means two occurrences, in the opening and the closing line. Both offsets are computed
  // before the first replacement and stay right because the two boundaries have the same length.
  for (const std::size_t at : {rewritten.find(first_boundary), rewritten.rfind(first_boundary)}) {
    rewritten.replace(at, first_boundary.size(), second_boundary);
  }
  EXPECT_EQ(rewritten, bodyBytes(second).value());
}

TEST(UploadPackage, NamesThePartWithTheEscapedLastPathElement) {
  const TempDir dir;
  // A quote and a backslash are legal in a POSIX file name, and both need escaping inside the
  // quoted filename parameter.
  const std::string name = R"(a"b\c_1.0_all.deb)";
  const std::filesystem::path path = dir.path() / name;
  writeFile(path, packageBytes(700));
  const Body body = encoded({path.string()});
  const std::string escaped = escapeFileName(name);
  // Makes sure that the name really exercises the escaping; otherwise an unescaped name would pass
  // too.
  ASSERT_NE(escaped, name);
  EXPECT_EQ(bodyBytes(body).value(),
            expectedUploadBody(boundaryOf(body),
                               {{escaped, "application/octet-stream", packageBytes(700)}}));
  // 232 is the 208 bytes of framing plus 24 for application/octet-stream. The name counts in its
  // escaped form, here 19 characters instead of 17, so the total is 951.
  EXPECT_EQ(body.size(), 232 + escaped.size() + 700);
}

TEST(UploadPackage, PartTypeComesFromTheFirst512Bytes) {
  const TempDir dir;
  struct TypeCase {
    std::string content;
    std::string_view media_type;
  };
  // The two long cases pin the limit. A NUL at index 512 lies just past the inspected bytes and
  // leaves the type as text, while one at index 511 is the last byte inspected and makes it
  // binary.
  const TypeCase cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"short text\n", "text/plain; charset=utf-8"},
      {"short\0binary"s, "application/octet-stream"},
      {std::string(512, 't') + '\0', "text/plain; charset=utf-8"},
      {std::string(511, 't') + '\0', "application/octet-stream"},
      {"<html><body>x</body></html>", "text/html; charset=utf-8"},
  };
  const std::string path = (dir.path() / "p.deb").string();
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content.substr(0, 40)));
    writeFile(path, c.content);
    const Body body = encoded({path});
    EXPECT_EQ(
        bodyBytes(body).value(),
        expectedUploadBody(boundaryOf(body), {{"p.deb", std::string(c.media_type), c.content}}));
    // The 5 is the length of p.deb. The empty file, for example, gives 208 + 25 + 5 + 0 = 238.
    EXPECT_EQ(body.size(), 208 + c.media_type.size() + 5 + c.content.size());
  }
}

TEST(UploadPackage, FileErrorOfAnyFileLeavesBodyUntouched) {
  const TempDir dir;
  const std::string good = (dir.path() / "good.deb").string();
  const std::string missing = (dir.path() / "missing.deb").string();
  const std::string directory = (dir.path() / "dir.deb").string();
  writeFile(good, "x");
  std::filesystem::create_directory(directory);
  struct ErrorCase {
    std::vector<std::string> pkgs;
    std::string error;
  };
  // The first bad file in list order decides the error, so a directory before a missing file
  // reports the directory. A good file ahead of the bad one shows that nothing of it reaches the
  // body either.
  const ErrorCase cases[] = {
      {{missing}, "open " + missing + ": no such file or directory"},
      {{directory}, "read " + directory + ": is a directory"},
      {{good, missing}, "open " + missing + ": no such file or directory"},
      {{good, directory, missing}, "read " + directory + ": is a directory"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pkgs));
    Body body;
    // A marker value, so that a content type set before the failure would show.
    body.content_type = "before";
    EXPECT_EQ(encodeUploadBody(c.pkgs, body), c.error);
    EXPECT_EQ(body.content_type, "before");
    EXPECT_EQ(body.source, nullptr);
  }
}

TEST(UploadPackage, SeveralPackagesGoInOrderAsOnePartEach) {
  const TempDir dir;
  const std::string first = (dir.path() / "hello_1.0-1_amd64.deb").string();
  const std::string second = (dir.path() / "hello-doc_1.0-1_all.deb").string();
  const std::string third = (dir.path() / "notes_1_all.deb").string();
  writeFile(first, packageBytes(900));
  writeFile(second, packageBytes(600));
  writeFile(third, "plain notes\n");

  const Body body = encoded({first, second, third});
  const std::string boundary = boundaryOf(body);
  // Spells out the layout by hand rather than through expectedUploadBody, so that a mistake in
  // that helper can't hide one in the encoder. Each part ends with its own line break, and the
  // closing boundary line follows once after the last part.
  const auto part = [&boundary](std::string_view name, std::string_view type,
                                const std::string& content) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           std::string(name) + "\"\r\nContent-Type: " + std::string(type) + "\r\n\r\n" + content +
           "\r\n";
  };
  EXPECT_EQ(bodyBytes(body).value(),
            part("hello_1.0-1_amd64.deb", "application/octet-stream", packageBytes(900)) +
                part("hello-doc_1.0-1_all.deb", "application/octet-stream", packageBytes(600)) +
                part("notes_1_all.deb", "text/plain; charset=utf-8", "plain notes\n") + "--" +
                boundary + "--\r\n");
}

// One piece of a body: a text, or a file with these bytes.
struct Piece {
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
    // Only file pieces are counted, so the first file is f1 even behind a text piece. The tests
    // that change a file later rely on that name.
    const std::string name = (dir.path() / ("f" + std::to_string(++files))).string();
    writeFile(name, piece.bytes);
    Result<PackageFile> opened = PackageFile::open(name);
    EXPECT_TRUE(opened.ok()) << opened.error();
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
    // The cases share one directory and so overwrite each other's f1, f2 and so on. Each body must
    // end with its iteration, since a file changed under a body makes its reads fail.
    PartsBody body = bodyOf(dir, c.pieces);
    EXPECT_EQ(body.size(), c.bytes.size());
    // Goes one past the length so that one read can ask for more than the body holds. A start
    // equal to the length must yield 0 at once, as must the body without pieces.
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
            // A read has to carry on across piece borders, empty files included. Reading
            // "head+more" by fours gives 4, 4 and 1; only the last, which reaches past the 9
            // bytes, may be short.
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
  // The file grows from 10 to 11 bytes after the body has opened it.
  writeFile(dir.path() / "f1", "0123456789+");
  std::vector<char> buffer(8);
  // The head and the first bytes of the file come through; the read that would take the rest of
  // the file, and the text behind it, fails.
  ASSERT_EQ(body.read(0, buffer).value(), 8u);
  EXPECT_EQ(std::string(buffer.data(), 8), "head:012");
  const std::string changed =
      "read " + (dir.path() / "f1").string() + ": file changed while it was being sent";
  // The first read took 5 bytes of text and 3 of the file. From offset 8 the file has 7 of its
  // original bytes left, so a read of 8 reaches its end and fails as a whole, without handing over
  // the 7.
  EXPECT_EQ(body.read(8, buffer).error(), changed);
  std::vector<char> whole(100);
  EXPECT_EQ(body.read(0, whole).error(), changed);
}

TEST(PartsBody, ChecksAnEmptyFileWhenAReadPassesIt) {
  const TempDir dir;
  PartsBody body = bodyOf(dir, {{false, "ab"}, {true, ""}, {false, "cd"}});
  writeFile(dir.path() / "f1", "grown");
  std::vector<char> two(2);
  // This read ends exactly where the empty file sits, at offset 2, and succeeds although the file
  // has already grown.
  ASSERT_EQ(body.read(0, two).value(), 2u);
  const std::string changed =
      "read " + (dir.path() / "f1").string() + ": file changed while it was being sent";
  EXPECT_EQ(body.read(2, two).error(), changed);
  // Starting at offset 1, the read takes "b" and must pass the file to get "c", so it fails as
  // well, just like the one that starts at the file's own position.
  EXPECT_EQ(body.read(1, two).error(), changed);
}

TEST(EscapeFileName, PutsABackslashBeforeEachQuoteAndBackslashOnly) {
  struct Case {
    std::string_view name;
    std::string_view escaped;
  };
  // Raw literals show the characters as they are: a backslash and a quote, two characters, become
  // four. Other bytes, including control characters and those above 0x7F, come out unchanged. The
  // sv suffix in the last case keeps the leading NUL, where a view made from a C string would be
  // empty.
  const Case cases[] = {
      {"", ""},
      {"hello_1.0-1_amd64.deb", "hello_1.0-1_amd64.deb"},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\b)", R"(a\\b)"},
      {R"(\")", R"(\\\")"},
      {R"("")", R"(\"\")"},
      {R"(\\)", R"(\\\\)"},
      {R"(\"x"\.deb)", R"(\\\"x\"\\.deb)"},
      {"caf\xC3\xA9 'x'.deb", "caf\xC3\xA9 'x'.deb"},
      {"'x' ;=%\r\n\t", "'x' ;=%\r\n\t"},
      {"\0\xff\xc3\xa9"sv, "\0\xff\xc3\xa9"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escapeFileName(c.name), c.escaped);
  }
}

}  // namespace
}  // namespace debpublish
