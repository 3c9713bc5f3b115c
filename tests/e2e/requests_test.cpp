// The bytes of the upload, add and publish requests as the server receives them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"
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

// The stand-in over one protocol, which signs only with the passphrase "pw".
class RequestsOverProtocol : public StandinTest, public ::testing::WithParamInterface<Protocol> {
 protected:
  RequestsOverProtocol() : StandinTest({.passphrase = "pw"}, GetParam()) {}

  static inline const Env kSigning = {{"PLUGIN_GPG_PASSWORD", "pw"}};
};

TEST_P(RequestsOverProtocol, PublishesARealPackageByteForByte) {
  const ProcessResult result = publish(kSigning);
  ASSERT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  ASSERT_EQ(requestLines(), lines::run());
  const auto requests = server_.requests();

  const RecordedRequest& upload = requests[0];
  const std::string boundary = boundaryOf(upload);
  ASSERT_NE(boundary, "") << upload.header("Content-Type").value_or("");
  EXPECT_EQ(upload.body, expectedUploadBody(boundary, "hello_1.0-1_amd64.deb",
                                            "application/octet-stream", packageBytes()));
  EXPECT_EQ(upload.header("Content-Length"), std::to_string(upload.body.size()));

  const RecordedRequest& add = requests[1];
  EXPECT_EQ(add.header("Content-Length"), "0");
  EXPECT_EQ(add.headerCount("Content-Type"), 0);
  EXPECT_EQ(add.body, "");

  const RecordedRequest& publish = requests[2];
  EXPECT_EQ(publish.header("Content-Type"), "application/json");
  EXPECT_EQ(publish.body, publishBody("pw"));
  EXPECT_EQ(publish.header("Content-Length"), "109");
  EXPECT_EQ(publish.headerCount("Transfer-Encoding"), 0);
}

TEST_P(RequestsOverProtocol, ResendsTheSameBytesAfter307And308) {
  // Larger than libcurl's upload buffer, so that the resend must read the file again from its
  // start; bytes that differ from block to block, so that a misplaced block shows.
  std::string content("!<arch>\n\0", 9);
  for (int i = 0; content.size() < (std::size_t{5} << 20) + 3; ++i) {
    content += "block " + std::to_string(i) + std::string(1000, static_cast<char>('a' + i % 26));
  }
  // The same upload path with a query, which the stand-in serves as the upload itself.
  const std::string again = lines::upload() + "?again";
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    reply(Replies().on(lines::upload(),
                       {Reply{.status = status, .headers = {{"Location", targetOf(again)}}}}));
    PublishRun run;
    writeFile(run.dir() / "hello_1.0-1_amd64.deb", content);
    const std::size_t before = server_.requests().size();
    ASSERT_EQ(run.publish(env(kSigning)).out, "");
    ASSERT_EQ(requestLines(before),
              (std::vector<std::string>{lines::upload(), again, lines::add(), lines::publish()}));
    const auto requests = server_.requests();
    const RecordedRequest& first = requests[before];
    const RecordedRequest& resent = requests[before + 1];
    EXPECT_EQ(first.body, expectedUploadBody(boundaryOf(first), "hello_1.0-1_amd64.deb",
                                             "application/octet-stream", content));
    EXPECT_EQ(resent.body, first.body);
    EXPECT_EQ(resent.header("Content-Type"), first.header("Content-Type"));
    EXPECT_EQ(resent.header("Content-Length"), std::to_string(first.body.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, RequestsOverProtocol,
                         ::testing::Values(Protocol::Http1, Protocol::Http2), protocolName);

using Upload = StandinTest;

struct UploadCase {
  const char* name;     // of the package file
  std::string content;  // its bytes
  const char* escaped;  // the name in the filename parameter
  const char* media_type;
  size_t content_length;  // 0: derived from the expected body
};

TEST_F(Upload, WritesTheFilePartExactly) {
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
    PublishRun run;
    writeFile(run.dir() / c.name, c.content);
    const std::size_t before = server_.requests().size();
    ASSERT_EQ(run.publish(env()).out, "");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 3);
    const RecordedRequest& upload = requests[before];
    const std::string expected =
        expectedUploadBody(boundaryOf(upload), c.escaped, c.media_type, c.content);
    EXPECT_EQ(upload.body, expected);
    const size_t length = c.content_length != 0 ? c.content_length : expected.size();
    EXPECT_EQ(upload.header("Content-Length"), std::to_string(length));
  }
}

TEST_F(Upload, DrawsANewBoundaryForEachRun) {
  ASSERT_EQ(publish().out, "");
  ASSERT_EQ(publish().out, "");
  const std::vector<std::string> once = lines::run();
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  ASSERT_EQ(requestLines(), twice);
  const auto requests = server_.requests();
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

struct NameCase {
  std::string name;         // of the package file, which holds the real package
  std::string upload_dir;   // as the paths of the upload and the add write it; "" when refused
  std::string filename{};   // the filename parameter of the upload, escaped
  std::string refusal{};    // what the run writes when it refuses the name
  std::string add_cause{};  // why the add's answer stops the run; "" when it publishes
};

TEST_F(Upload, CarriesAnOddPackageNameIntoThePathsAndThePart) {
  const std::string kNoDirName =
      " gives no usable upload directory name (expected NAME_VERSION_ARCH.deb)";
  const NameCase cases[] = {
      {.name = "a\"b_1.0_all.deb", .upload_dir = "a%22b-1.0", .filename = "a\\\"b_1.0_all.deb"},
      {.name = "a\\b_1.0_all.deb", .upload_dir = "a%5Cb-1.0", .filename = "a\\\\b_1.0_all.deb"},
      {.name = "my pkg_1.0_all.deb",
       .upload_dir = "my%20pkg-1.0",
       .filename = "my pkg_1.0_all.deb"},
      {.name = "wow!_1.0_all.deb", .upload_dir = "wow!-1.0", .filename = "wow!_1.0_all.deb"},
      {.name = "caf\xe9_1.0_all.deb",
       .upload_dir = "caf%E9-1.0",
       .filename = "caf\xe9_1.0_all.deb"},
      // A name that the program takes for a package reference, which the server, reading the
      // file, finds is another package's.
      {.name = ".hidden_1.0_all.deb",
       .upload_dir = ".hidden-1.0",
       .filename = ".hidden_1.0_all.deb",
       .add_cause = "server added hello_1.0-1_amd64, not the uploaded .hidden_1.0_all"},
      {.name = ".._1.0.deb",
       .upload_dir = "",
       .refusal = "package file name \".._1.0.deb\"" + kNoDirName},
      {.name = "a\nb_1.0_all.deb",
       .upload_dir = "",
       .refusal = "package file name \"a\\nb_1.0_all.deb\" holds a control character"},
      {.name = "a\x01"
               "b_1.0_all.deb",
       .upload_dir = "",
       .refusal = "package file name \"a\\x01b_1.0_all.deb\" holds a control character"},
      {.name = "a\x7f"
               "b_1.0_all.deb",
       .upload_dir = "",
       .refusal = "package file name \"a\\x7fb_1.0_all.deb\" holds a control character"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    PublishRun run;
    run.addPackage(c.name);
    const std::size_t before = server_.requests().size();
    const int connections_before = server_.connections();
    const ProcessResult result = run.publish(env());
    if (c.upload_dir.empty()) {
      EXPECT_EQ(result.out, c.refusal);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(server_.connections(), connections_before);
      EXPECT_EQ(server_.requests().size(), before);
      continue;
    }
    const std::string add = lines::add({.dir = c.upload_dir});
    EXPECT_EQ(result.out, c.add_cause.empty() ? "" : named(add) + ": " + c.add_cause);
    EXPECT_EQ(result.exit_status, c.add_cause.empty() ? 0 : 1);
    std::vector<std::string> sent = {lines::upload(c.upload_dir), add};
    if (c.add_cause.empty()) sent.push_back(lines::publish());
    ASSERT_EQ(requestLines(before), sent);
    const RecordedRequest upload = server_.requests()[before];
    EXPECT_EQ(upload.body, expectedUploadBody(boundaryOf(upload), c.filename,
                                              "application/octet-stream", packageBytes()));
  }
}

using Publish = StandinTest;

struct PassphraseCase {
  const char* name;
  std::string passphrase;
  std::string escaped;
};

TEST_F(Publish, EscapesThePassphraseInBothPlaces) {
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
    const std::size_t before = server_.requests().size();
    ASSERT_EQ(publish({{"PLUGIN_GPG_PASSWORD", c.passphrase}}).out, "");
    ASSERT_EQ(requestLines(before), lines::run());
    const RecordedRequest publish = server_.requests()[before + 2];
    EXPECT_EQ(publish.body, publishBody(c.escaped));
    EXPECT_EQ(publish.header("Content-Length"), std::to_string(105 + 2 * c.escaped.size()));
  }
}

using Add = StandinTest;

struct AddAnswerCase {
  const char* name;
  Reply answer;       // in place of the stand-in's
  const char* cause;  // "" when the run goes on to publish
};

Reply addAnswer(const char* json) { return jsonReply(200, nlohmann::json::parse(json)); }

TEST_F(Add, StopsWhenTheServerFailedToAddAFile) {
  const AddAnswerCase cases[] = {
      {"warnings",
       addAnswer(
           R"({"FailedFiles":["/srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb"],"Report":{"Warnings":["Unable to process /srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb: unexpected end of file"],"Added":[],"Removed":[]}})"),
       "server added nothing: Unable to process /srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb: "
       "unexpected end of file"},
      {"a conflict with the package of the same version",
       addAnswer(
           R"({"FailedFiles":["/srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb"],"Report":{"Warnings":["Unable to add package to repo hello_1.0-1_amd64: conflict in package hello_1.0-1_amd64"],"Added":[],"Removed":[]}})"),
       "the repository already holds hello_1.0-1_amd64 with other content: raise the version, or "
       "set PLUGIN_REPLACE=true to replace it"},
      {"failed files only",
       addAnswer(R"({"FailedFiles":["a.deb","b.deb"],"Report":{"Warnings":[]}})"),
       "server added nothing: a.deb, b.deb"},
      {"one added, another failed",
       addAnswer(
           R"({"FailedFiles":["b.deb"],"Report":{"Warnings":[],"Added":["hello_1.0-1_amd64 added"]}})"),
       "server added only some files: b.deb"},
      {"nothing failed", addAnswer(R"({"FailedFiles":[],"Report":{"Added":["hello"]}})"), ""},
      {"not JSON", jsonText(200, "<html>ok</html>"), ""},
  };
  for (const AddAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool added = *c.cause == '\0';
    // An add that the answer says has failed did nothing; one that went on did the stand-in's
    // work.
    reply(added ? Replies().afterWork(lines::add(), {c.answer})
                : Replies().on(lines::add(), {c.answer}));
    const std::size_t before = server_.requests().size();
    const ProcessResult result = publish();
    EXPECT_EQ(result.out, added ? "" : named(lines::add()) + ": " + c.cause);
    const std::vector<std::string> sent =
        added ? lines::run() : std::vector<std::string>{lines::upload(), lines::add()};
    EXPECT_EQ(requestLines(before), sent);
  }
}

}  // namespace
}  // namespace e2e
