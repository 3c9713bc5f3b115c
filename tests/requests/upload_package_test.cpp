#include "requests/upload_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "requests/file_name_escape.h"
#include "temp_dir.h"

namespace debpublish {
namespace {

using testsupport::writeFile;

using namespace std::literals;

constexpr std::string_view kTypePrefix = "multipart/form-data; boundary=";

// The start of a Debian package followed by filler up to `size` bytes.
std::string packageBytes(std::size_t size) {
  std::string bytes =
      "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n"
      "control.tar.xz  1700000000  0     0     100644  800       `\n\xFD"
      "7zXZ\0\0\x04\xE6\xD6\xB4\x46"s;
  bytes.resize(size, '\x5A');
  return bytes;
}

// The boundary of an encoded body, after checking the form of its content type.
std::string boundaryOf(const Body& body) {
  EXPECT_EQ(body.content_type.size(), 90u);
  EXPECT_TRUE(body.content_type.starts_with(kTypePrefix)) << body.content_type;
  const std::string boundary = body.content_type.substr(kTypePrefix.size());
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos) << boundary;
  return boundary;
}

TEST(UploadPackage, BodyOfDebianPackageIsExact) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "hello_1.0_amd64.deb";
  const std::string content = packageBytes(1000);
  writeFile(path, content);

  Body body;
  ASSERT_EQ(encodeUploadBody(std::vector<std::string>{path.string()}, body), "");
  const std::string boundary = boundaryOf(body);
  EXPECT_EQ(
      body.bytes,
      "--" + boundary +
          "\r\n"
          "Content-Disposition: form-data; name=\"file\"; filename=\"hello_1.0_amd64.deb\"\r\n"
          "Content-Type: application/octet-stream\r\n"
          "\r\n" +
          content + "\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(body.bytes.size(), 1251u);
  EXPECT_FALSE(body.holds_secret);
}

TEST(UploadPackage, TwoBodiesDifferOnlyInTheBoundary) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "hello_1.0_amd64.deb";
  writeFile(path, packageBytes(2000));

  Body first;
  Body second;
  ASSERT_EQ(encodeUploadBody(std::vector<std::string>{path.string()}, first), "");
  ASSERT_EQ(encodeUploadBody(std::vector<std::string>{path.string()}, second), "");
  const std::string first_boundary = boundaryOf(first);
  const std::string second_boundary = boundaryOf(second);
  ASSERT_NE(first_boundary, second_boundary);

  std::string rewritten = first.bytes;
  for (const std::size_t at : {rewritten.find(first_boundary), rewritten.rfind(first_boundary)}) {
    rewritten.replace(at, first_boundary.size(), second_boundary);
  }
  EXPECT_EQ(rewritten, second.bytes);
}

TEST(UploadPackage, NamesThePartWithTheEscapedFileName) {
  const TempDir dir;
  const std::string name = R"(a"b\c_1.0_all.deb)";
  const std::filesystem::path path = dir.path() / name;
  writeFile(path, packageBytes(700));
  Body body;
  ASSERT_EQ(encodeUploadBody(std::vector<std::string>{path.string()}, body), "");
  const std::string escaped = escapeFileName(name);
  ASSERT_NE(escaped, name);
  const std::string line = "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                           escaped + "\"\r\nContent-Type: ";
  EXPECT_NE(body.bytes.find(line), std::string::npos) << body.bytes.substr(0, 200);
  EXPECT_EQ(body.bytes.size(), 232 + escaped.size() + 700);
}

TEST(UploadPackage, EmptyFileGivesEmptyPlainTextPart) {
  const TempDir dir;
  writeFile(dir.path() / "empty.deb", "");

  Body body;
  ASSERT_EQ(encodeUploadBody(std::vector<std::string>{(dir.path() / "empty.deb").string()}, body),
            "");
  const std::string boundary = boundaryOf(body);
  EXPECT_EQ(body.bytes,
            "--" + boundary +
                "\r\n"
                "Content-Disposition: form-data; name=\"file\"; filename=\"empty.deb\"\r\n"
                "Content-Type: text/plain; charset=utf-8\r\n"
                "\r\n"
                "\r\n--" +
                boundary + "--\r\n");
  EXPECT_EQ(body.bytes.size(), 233 + "empty.deb"sv.size());
}

TEST(UploadPackage, PartTypeComesFromTheFirst512Bytes) {
  const TempDir dir;
  struct TypeCase {
    std::string content;
    std::string_view media_type;
  };
  const TypeCase cases[] = {
      {"short text\n", "text/plain; charset=utf-8"},
      {"short\0binary"s, "application/octet-stream"},
      {std::string(512, 't') + '\0', "text/plain; charset=utf-8"},
      {std::string(511, 't') + '\0', "application/octet-stream"},
      {"<html><body>x</body></html>", "text/html; charset=utf-8"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content.substr(0, 40)));
    writeFile(dir.path() / "p.deb", c.content);
    Body body;
    ASSERT_EQ(encodeUploadBody(std::vector<std::string>{(dir.path() / "p.deb").string()}, body),
              "");
    const std::string header = "\r\nContent-Type: " + std::string(c.media_type) + "\r\n\r\n";
    EXPECT_NE(body.bytes.find(header + c.content + "\r\n--"), std::string::npos);
    EXPECT_EQ(body.bytes.size(), 208 + c.media_type.size() + 5 + c.content.size());
  }
}

TEST(UploadPackage, FileErrorLeavesBodyUntouched) {
  const TempDir dir;
  const std::string missing = (dir.path() / "missing.deb").string();
  const std::string directory = (dir.path() / "dir.deb").string();
  std::filesystem::create_directory(directory);
  struct ErrorCase {
    std::string pkg;
    std::string error;
  };
  const ErrorCase cases[] = {
      {missing, "open " + missing + ": no such file or directory"},
      {directory, "read " + directory + ": is a directory"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.pkg);
    Body body;
    EXPECT_EQ(encodeUploadBody(std::vector<std::string>{c.pkg}, body), c.error);
    EXPECT_EQ(body.content_type, "");
    EXPECT_EQ(body.bytes, "");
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

  Body body;
  ASSERT_EQ(encodeUploadBody(std::vector<std::string>{first, second, third}, body), "");
  const std::string boundary = boundaryOf(body);
  const auto part = [&boundary](std::string_view name, std::string_view type,
                                const std::string& content) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           std::string(name) + "\"\r\nContent-Type: " + std::string(type) + "\r\n\r\n" + content +
           "\r\n";
  };
  EXPECT_EQ(body.bytes,
            part("hello_1.0-1_amd64.deb", "application/octet-stream", packageBytes(900)) +
                part("hello-doc_1.0-1_all.deb", "application/octet-stream", packageBytes(600)) +
                part("notes_1_all.deb", "text/plain; charset=utf-8", "plain notes\n") + "--" +
                boundary + "--\r\n");
}

TEST(UploadPackage, AFailingLaterFileNamesItselfAndLeavesBodyUntouched) {
  const TempDir dir;
  const std::string readable = (dir.path() / "a_1_all.deb").string();
  const std::string missing = (dir.path() / "b_1_all.deb").string();
  writeFile(readable, packageBytes(300));
  Body body;
  EXPECT_EQ(encodeUploadBody(std::vector<std::string>{readable, missing}, body),
            "open " + missing + ": no such file or directory");
  EXPECT_EQ(body.content_type, "");
  EXPECT_EQ(body.bytes, "");
}

}  // namespace
}  // namespace debpublish
