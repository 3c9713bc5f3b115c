// The bytes of the upload, add and publish requests as the server receives them.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/run_fixture.h"
#include "multipart_layout.h"

namespace e2e {
namespace {

using testsupport::Protocol;
using testsupport::RecordedRequest;
using testsupport::Reply;

std::string boundaryOf(const RecordedRequest& upload) {
  static const std::regex pattern("multipart/form-data; boundary=([0-9a-f]{60})");
  std::smatch match;
  const std::string content_type = upload.header("Content-Type").value_or("");
  return std::regex_match(content_type, match, pattern) ? match[1].str() : "";
}

// The upload body for a file, rebuilt around the boundary that the request carries.
std::string expectedUploadBody(const std::string& boundary, const std::string& escaped_name,
                               const std::string& media_type, const std::string& content) {
  return testsupport::expectedUploadBody(boundary, {{escaped_name, media_type, content}});
}

std::string publishBody(const std::string& escaped_passphrase) {
  return R"({"Architectures":["amd64"],"Passphrase":")" + escaped_passphrase +
         R"(","Signing":{"Batch":true,"Passphrase":")" + escaped_passphrase +
         R"("},"SourceKind":"local"})";
}

class RequestsOverProtocol : public ::testing::TestWithParam<Protocol> {
 protected:
  testsupport::TestServer server_{{.protocol = GetParam()}};
};

TEST_P(RequestsOverProtocol, PublishesARealPackageByteForByte) {
  PublishRun run;
  run.addPackage();
  const ProcessResult result = run.publish(serverEnv(
      server_,
      {{"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", "stable"}, {"PLUGIN_GPG_PASSWORD", "pw"}}));
  ASSERT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);

  const RecordedRequest& upload = requests[0];
  const std::string boundary = boundaryOf(upload);
  ASSERT_NE(boundary, "") << upload.header("Content-Type").value_or("");
  EXPECT_EQ(upload.body, expectedUploadBody(boundary, "hello_1.0-1_amd64.deb",
                                            "application/octet-stream", packageBytes()));
  EXPECT_EQ(upload.header("Content-Length"), std::to_string(upload.body.size()));

  const RecordedRequest& add = requests[1];
  EXPECT_EQ(add.method + " " + add.target, "POST /api/repos/main/file/hello-1.0-1");
  EXPECT_EQ(add.header("Content-Length"), "0");
  EXPECT_EQ(add.headerCount("Content-Type"), 0);
  EXPECT_EQ(add.body, "");

  const RecordedRequest& publish = requests[2];
  EXPECT_EQ(publish.method + " " + publish.target, "PUT /api/publish/s3:main:/stable");
  EXPECT_EQ(publish.header("Content-Type"), "application/json");
  EXPECT_EQ(publish.body, publishBody("pw"));
  EXPECT_EQ(publish.header("Content-Length"), "109");
  EXPECT_EQ(publish.headerCount("Transfer-Encoding"), 0);
}

struct UploadCase {
  const char* name;     // of the package file
  std::string content;  // its bytes
  const char* escaped;  // the name in the filename parameter
  const char* media_type;
  size_t content_length;  // 0: derived from the expected body
};

TEST(Upload, WritesTheFilePartExactly) {
  const UploadCase cases[] = {
      {"hello_1.0_amd64.deb", std::string("!<arch>\n") + std::string(991, '\0') + "x",
       "hello_1.0_amd64.deb", "application/octet-stream", 1251},
      {"a\"b_1.0_all.deb", "\x01\x02", "a\\\"b_1.0_all.deb", "application/octet-stream", 0},
      {"a\\b_1.0_all.deb", "plain text\n", "a\\\\b_1.0_all.deb", "text/plain; charset=utf-8", 0},
      {"empty_1.0_all.deb", "", "empty_1.0_all.deb", "text/plain; charset=utf-8",
       233 + std::string("empty_1.0_all.deb").size()},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server;
    PublishRun run;
    writeFile(run.dir() / c.name, c.content);
    ASSERT_EQ(run.publish(serverEnv(server)).out, "");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string boundary = boundaryOf(requests[0]);
    const std::string expected = expectedUploadBody(boundary, c.escaped, c.media_type, c.content);
    EXPECT_EQ(requests[0].body, expected);
    const size_t length = c.content_length != 0 ? c.content_length : expected.size();
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(length));
  }
}

TEST(Upload, DrawsANewBoundaryForEachRun) {
  testsupport::TestServer server;
  PublishRun run;
  run.addPackage();
  ASSERT_EQ(run.publish(serverEnv(server)).out, "");
  ASSERT_EQ(run.publish(serverEnv(server)).out, "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  const std::string first = boundaryOf(requests[0]);
  const std::string second = boundaryOf(requests[3]);
  EXPECT_NE(first, second);
  std::string rewritten = requests[3].body;
  for (size_t at = rewritten.find(second); at != std::string::npos;
       at = rewritten.find(second, at)) {
    rewritten.replace(at, second.size(), first);
  }
  EXPECT_EQ(rewritten, requests[0].body);
}

TEST_P(RequestsOverProtocol, ResendsTheSameBytesAfter307And308) {
  // Larger than libcurl's upload buffer, so that the resend must read the file again from its
  // start; bytes that differ from block to block, so that a misplaced block shows.
  std::string content("!<arch>\n\0", 9);
  for (int i = 0; content.size() < (std::size_t{5} << 20) + 3; ++i) {
    content += "block " + std::to_string(i) + std::string(1000, static_cast<char>('a' + i % 26));
  }
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    server_.setReplies({Reply{.status = status, .headers = {{"Location", "/api/files/again"}}}});
    PublishRun run;
    writeFile(run.dir() / "hello_1.0-1_amd64.deb", content);
    const std::size_t before = server_.requests().size();
    ASSERT_EQ(run.publish(serverEnv(server_)).out, "");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 4);
    const RecordedRequest& first = requests[before];
    const RecordedRequest& again = requests[before + 1];
    EXPECT_EQ(again.method + " " + again.target, "POST /api/files/again");
    EXPECT_EQ(first.body, expectedUploadBody(boundaryOf(first), "hello_1.0-1_amd64.deb",
                                             "application/octet-stream", content));
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.header("Content-Type"), first.header("Content-Type"));
    EXPECT_EQ(again.header("Content-Length"), std::to_string(first.body.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, RequestsOverProtocol,
                         ::testing::Values(Protocol::Http1, Protocol::Http2), protocolName);

struct PassphraseCase {
  const char* name;
  std::string passphrase;
  std::string escaped;
};

TEST(Publish, EscapesThePassphraseInBothPlaces) {
  const PassphraseCase cases[] = {
      {"empty", "", ""},
      {"plain", "abc", "abc"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"markup", "<&>", "\\u003c\\u0026\\u003e"},
      {"line feed", "a\nb", "a\\nb"},
      {"line separator", "a\u2028b", "a\\u2028b"},
      {"invalid UTF-8", "a\xff\xc3z", "a\\ufffd\\ufffdz"},
  };
  for (const PassphraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server;
    PublishRun run;
    run.addPackage();
    ASSERT_EQ(run.publish(serverEnv(server, {{"PLUGIN_GPG_PASSWORD", c.passphrase}})).out, "");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].body, publishBody(c.escaped));
    EXPECT_EQ(requests[2].header("Content-Length"), std::to_string(105 + 2 * c.escaped.size()));
  }
}

struct AddAnswerCase {
  const char* name;
  std::string answer;
  const char* cause;  // "" when the run goes on to publish
};

TEST(Add, StopsWhenTheServerFailedToAddAFile) {
  const AddAnswerCase cases[] = {
      {"warnings",
       R"({"FailedFiles":["/srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb"],"Report":{"Warnings":["Unable to process /srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb: unexpected end of file"],"Added":[],"Removed":[]}})",
       "server added nothing: Unable to process /srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb: "
       "unexpected end of file"},
      {"a conflict with the package of the same version",
       R"({"FailedFiles":["/srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb"],"Report":{"Warnings":["Unable to add package to repo hello_1.0-1_amd64: conflict in package hello_1.0-1_amd64"],"Added":[],"Removed":[]}})",
       "the repository already holds hello_1.0-1_amd64 with other content: raise the version, or "
       "set PLUGIN_REPLACE=true to replace it"},
      {"failed files only", R"({"FailedFiles":["a.deb","b.deb"],"Report":{"Warnings":[]}})",
       "server added nothing: a.deb, b.deb"},
      {"one added, another failed",
       R"({"FailedFiles":["b.deb"],"Report":{"Warnings":[],"Added":["hello_1.0-1_amd64 added"]}})",
       "server added only some files: b.deb"},
      {"nothing failed", R"({"FailedFiles":[],"Report":{"Added":["hello"]}})", ""},
      {"not JSON", "<html>ok</html>", ""},
  };
  for (const AddAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server;
    server.setReplies(
        {Reply{}, Reply{.headers = {{"Content-Type", "application/json"}}, .body = c.answer}});
    PublishRun run;
    run.addPackage();
    const ProcessResult result = run.publish(serverEnv(server, {{"PLUGIN_REPO", "main"}}));
    const std::string add_url =
        "https://localhost:" + std::to_string(server.port()) + "/api/repos/main/file/hello-1.0-1";
    EXPECT_EQ(result.out, *c.cause == '\0' ? "" : "Post \"" + add_url + "\": " + c.cause);
    EXPECT_EQ(server.requests().size(), *c.cause == '\0' ? 3u : 2u);
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

struct NameCase {
  std::string name;                  // of the package file
  std::vector<std::string> targets;  // of the upload and the add; empty when the run refuses
  std::string filename;              // the filename parameter of the upload, escaped
  std::string out{};                 // what the run writes; "" for nothing
};

TEST(Upload, CarriesAnOddPackageNameIntoThePathsAndThePart) {
  const std::string kNoDirName =
      " gives no usable upload directory name (expected NAME_VERSION_ARCH.deb)";
  const NameCase cases[] = {
      {"a\"b_1.0_all.deb",
       {"/api/files/a%22b-1.0", "/api/repos/main/file/a%22b-1.0"},
       "a\\\"b_1.0_all.deb"},
      {"a\\b_1.0_all.deb",
       {"/api/files/a%5Cb-1.0", "/api/repos/main/file/a%5Cb-1.0"},
       "a\\\\b_1.0_all.deb"},
      {"my pkg_1.0_all.deb",
       {"/api/files/my%20pkg-1.0", "/api/repos/main/file/my%20pkg-1.0"},
       "my pkg_1.0_all.deb"},
      {"wow!_1.0_all.deb",
       {"/api/files/wow!-1.0", "/api/repos/main/file/wow!-1.0"},
       "wow!_1.0_all.deb"},
      {"caf\xe9_1.0_all.deb",
       {"/api/files/caf%E9-1.0", "/api/repos/main/file/caf%E9-1.0"},
       "caf\xe9_1.0_all.deb"},
      {".hidden_1.0_all.deb",
       {"/api/files/.hidden-1.0", "/api/repos/main/file/.hidden-1.0"},
       ".hidden_1.0_all.deb"},
      {".._1.0.deb", {}, "", "package file name \".._1.0.deb\"" + kNoDirName},
      {"a\nb_1.0_all.deb",
       {},
       "",
       "package file name \"a\\nb_1.0_all.deb\" holds a control character"},
      {"a\x01"
       "b_1.0_all.deb",
       {},
       "",
       "package file name \"a\\x01b_1.0_all.deb\" holds a control character"},
      {"a\x7f"
       "b_1.0_all.deb",
       {},
       "",
       "package file name \"a\\x7fb_1.0_all.deb\" holds a control character"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server;
    PublishRun run;
    run.addPackage(c.name);
    const ProcessResult result = run.publish(serverEnv(server, {{"PLUGIN_REPO", "main"}}));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, c.out.empty() ? 0 : 1);
    const auto requests = server.requests();
    if (c.targets.empty()) {
      EXPECT_EQ(server.connections(), 0);
      continue;
    }
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, c.targets[0]);
    EXPECT_EQ(requests[1].target, c.targets[1]);
    EXPECT_EQ(requests[0].body, expectedUploadBody(boundaryOf(requests[0]), c.filename,
                                                   "application/octet-stream", packageBytes()));
  }
}

}  // namespace
}  // namespace e2e
