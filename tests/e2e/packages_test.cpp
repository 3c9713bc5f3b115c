// PLUGIN_PACKAGES: several packages in one upload, add and publish; and the one package chosen
// without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"
#include "util/quote.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

// Bytes that are no Debian archive and hold a binary byte, so that they go up as
// application/octet-stream and the stand-in names the package after its file name
// NAME_VERSION_ARCH.deb.
const std::string kNoArchive = "\x01no archive\n";

// An add's answer that names `added` (JSON texts, joined by ",") as the added packages.
Reply addAnswer(const std::string& added) {
  return Reply{.headers = {{"Content-Type", "application/json"}},
               .body = R"({"FailedFiles":[],"Report":{"Warnings":[],"Added":[)" + added +
                       R"(],"Removed":[]}})"};
}

std::string boundaryOf(const RecordedRequest& upload) {
  static const std::regex pattern("multipart/form-data; boundary=([0-9a-f]{60})");
  std::smatch match;
  const std::string content_type = upload.header("Content-Type").value_or("");
  return std::regex_match(content_type, match, pattern) ? match[1].str() : "";
}

// One part of an upload body as the program writes it.
std::string part(const std::string& boundary, const std::string& name, const std::string& type,
                 const std::string& content) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
         "\"\r\nContent-Type: " + type + "\r\n\r\n" + content + "\r\n";
}

// A working directory with a Debian build's packages beside other files.
class PackagesTest : public StandinTest {
 protected:
  PackagesTest() {
    writeFile(run_.dir() / "hello-dbgsym_1.0-1_amd64.deb", kNoArchive);
    writeFile(run_.dir() / "hello-doc_1.0-1_all.deb", "documentation\n");
    writeFile(run_.dir() / "hello_1.0-1_amd64.buildinfo", "Format: 1.0\n");
  }
};

TEST_F(PackagesTest, UploadsEveryMatchInByteOrderAsOnePartEach) {
  const ProcessResult result =
      publish({{"PLUGIN_PACKAGES", "hello_*.deb, hello-d*.deb hello-dbgsym_*"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{lines::upload("hello-dbgsym-1.0-1"),
                                                      lines::add({.dir = "hello-dbgsym-1.0-1"}),
                                                      lines::publish()}));
  const RecordedRequest upload = server_.requests().at(0);
  const std::string boundary = boundaryOf(upload);
  ASSERT_NE(boundary, "") << upload.header("Content-Type").value_or("");
  EXPECT_EQ(
      upload.body,
      part(boundary, "hello-dbgsym_1.0-1_amd64.deb", "application/octet-stream", kNoArchive) +
          part(boundary, "hello-doc_1.0-1_all.deb", "text/plain; charset=utf-8",
               "documentation\n") +
          part(boundary, "hello_1.0-1_amd64.deb", "application/octet-stream", packageBytes()) +
          "--" + boundary + "--\r\n");
  EXPECT_EQ(upload.header("Content-Length"), std::to_string(upload.body.size()));
}

TEST_F(PackagesTest, FailsWhenTheAddAnswerNamesOnlySome) {
  const std::string add = lines::add({.dir = "hello-dbgsym-1.0-1"});
  reply(Replies().on(add, {addAnswer(R"("hello_1.0-1_amd64 added")")}));
  const ProcessResult result = publish({{"PLUGIN_PACKAGES", "*.deb"}});
  EXPECT_EQ(result.out, "Post \"" + url("/api/repos/main/file/hello-dbgsym-1.0-1") +
                            "\": server added only 1 of 3 packages; not added: "
                            "hello-dbgsym_1.0-1_amd64.deb, hello-doc_1.0-1_all.deb");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{lines::upload("hello-dbgsym-1.0-1"), add}));
}

TEST_F(PackagesTest, FailsWhenTheAddAnswerNamesAnyOtherPackage) {
  std::string others;
  for (int i = 0; i < 10000; ++i) others += "\"other" + std::to_string(i) + "_1_all added\",";
  const std::string ours =
      R"("hello-doc_1.0-1_all added","hello_1.0-1_amd64 added","hello-dbgsym_1.0-1_amd64 added")";
  const std::string add = lines::add({.dir = "hello-dbgsym-1.0-1"});
  const std::string add_url = url("/api/repos/main/file/hello-dbgsym-1.0-1");
  const struct {
    std::string what;
    Env settings;
    std::string answer;
    std::string ending;
  } cases[] = {
      {"another package besides the uploaded ones",
       {{"PLUGIN_PACKAGES", "*.deb"}},
       others + ours,
       " besides the uploaded hello-dbgsym_1.0-1_amd64, hello-doc_1.0-1_all, hello_1.0-1_amd64"},
      {"another in place of some",
       {{"PLUGIN_PACKAGES", "*.deb"}},
       others + R"("hello_1.0-1_amd64 added")",
       ", not the uploaded hello-dbgsym_1.0-1_amd64, hello-doc_1.0-1_all"},
      {"another with PLUGIN_VERIFY",
       {{"PLUGIN_PACKAGES", "*.deb"}, {"PLUGIN_VERIFY", "true"}},
       R"("other0_1_all added",)" + ours,
       " besides the uploaded hello-dbgsym_1.0-1_amd64, hello-doc_1.0-1_all, hello_1.0-1_amd64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = requestLines().size();
    reply(Replies().on(add, {addAnswer(c.answer)}));
    const ProcessResult result = publish(c.settings);
    EXPECT_TRUE(result.out.starts_with("Post \"" + add_url + "\": server added other0_1_all"))
        << result.out;
    EXPECT_TRUE(result.out.ends_with(c.ending)) << result.out;
    EXPECT_EQ(result.exit_status, 1);
    std::vector<std::string> sent =
        c.settings.contains("PLUGIN_VERIFY") ? lines::targetReads() : std::vector<std::string>{};
    sent.insert(sent.end(), {lines::upload("hello-dbgsym-1.0-1"), add});
    // No publish; a run that checks removes the upload directory that the add left.
    if (c.settings.contains("PLUGIN_VERIFY")) {
      sent.push_back(lines::removeUpload("hello-dbgsym-1.0-1"));
    }
    EXPECT_EQ(requestLines(before), sent);
  }
}

// The one package of a run in the working directory.
using AddAnswerTest = StandinTest;

TEST_F(AddAnswerTest, FailsBeforeThePublishWhenTheAddNamesAnotherArchitecture) {
  const std::string add_url = url("/api/repos/main/file/hello-1.0-1");
  const Env cases[] = {{}, {{"PLUGIN_VERIFY", "true"}}, {{"PLUGIN_KEEP", "1"}}};
  for (const Env& extra : cases) {
    SCOPED_TRACE(extra.empty() ? "alone" : extra.begin()->first);
    const std::size_t before = requestLines().size();
    reply(Replies().on(lines::add(), {addAnswer(R"("hello_1.0-1_arm64 added")")}));
    const ProcessResult result = publish(extra);
    EXPECT_EQ(result.out, "Post \"" + add_url +
                              "\": server added hello_1.0-1_arm64, not the uploaded "
                              "hello_1.0-1_amd64");
    EXPECT_EQ(result.exit_status, 1);
    // Nothing published, nothing listed or removed of another architecture; a run that checks
    // removes the upload directory that the add left.
    std::vector<std::string> sent =
        extra.contains("PLUGIN_VERIFY") ? lines::targetReads() : std::vector<std::string>{};
    sent.insert(sent.end(), {lines::upload(), lines::add()});
    if (extra.contains("PLUGIN_VERIFY")) sent.push_back(lines::removeUpload());
    EXPECT_EQ(requestLines(before), sent);
  }
}

TEST_F(AddAnswerTest, TakesTheServersNameOfAFileNamedOtherwiseOnlyWhenChosenAlone) {
  std::filesystem::remove(run_.dir() / "hello_1.0-1_amd64.deb");
  // The real package, which the stand-in names by its control fields: hello_1.0-1_amd64.
  run_.addPackage("hello_custom.deb");
  const struct {
    Env extra;
    std::string out;
  } cases[] = {
      {{}, ""},
      {{{"PLUGIN_VERIFY", "true"}}, ""},
      {{{"PLUGIN_PACKAGES", "*.deb"}},
       "Post \"" + url("/api/repos/main/file/hello") +
           "\": server added hello_1.0-1_amd64, not the uploaded hello_custom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "alone" : c.extra.begin()->first);
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish(c.extra);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, c.out.empty() ? 0 : 1);
    // The upload directory is named after the file; the check and its second look ask for the
    // server's name.
    std::vector<std::string> sent =
        c.extra.contains("PLUGIN_VERIFY") ? lines::targetReads() : std::vector<std::string>{};
    sent.insert(sent.end(), {lines::upload("hello"), lines::add({.dir = "hello"})});
    if (c.out.empty()) sent.push_back(lines::publish());
    if (c.extra.contains("PLUGIN_VERIFY")) sent.insert(sent.end(), 2, lines::check());
    EXPECT_EQ(requestLines(before), sent);
  }
}

TEST_F(PackagesTest, FailsBeforeAnyRequestWhenNoPatternMatches) {
  const std::pair<const char*, std::string> cases[] = {
      {"*.udeb, other_*.deb", "no Debian package in the working directory \"" +
                                  run_.dir().string() +
                                  "\": no entry matches PLUGIN_PACKAGES \"*.udeb, other_*.deb\""},
      {" , ", "PLUGIN_PACKAGES \" , \" names no pattern"},
  };
  for (const auto& [patterns, error] : cases) {
    SCOPED_TRACE(patterns);
    const ProcessResult result = publish({{"PLUGIN_PACKAGES", patterns}});
    EXPECT_EQ(result.out, error);
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(requestLines(), std::vector<std::string>{});
}

TEST_F(PackagesTest, FailsBeforeAnyRequestOnAControlByteInAnyName) {
  writeFile(run_.dir() / "hello-x\t_1_all.deb", "x");
  const ProcessResult result = publish({{"PLUGIN_PACKAGES", "*.deb"}});
  EXPECT_EQ(result.out, "package file name \"hello-x\\t_1_all.deb\" holds a control character");
  EXPECT_EQ(requestLines(), std::vector<std::string>{});
}

TEST_F(PackagesTest, WithoutTheSettingRefusesSeveralBeforeAnyRequest) {
  const std::string error =
      "3 Debian packages in the working directory (hello-dbgsym_1.0-1_amd64.deb, "
      "hello-doc_1.0-1_all.deb, hello_1.0-1_amd64.deb): set PLUGIN_PACKAGES to those to publish, "
      "e.g. PLUGIN_PACKAGES=\"*.deb\"";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    const ProcessResult result = run_.publish(env(), {.stderr_on_terminal = terminal});
    EXPECT_EQ(result.out, error);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(requestLines(), std::vector<std::string>{});
}

TEST_F(PackagesTest, WithoutTheSettingListsSeveralQuotedAndClipped) {
  writeFile(run_.dir() / "a\t_1_all.deb", "x");
  for (int i = 10; i < 50; ++i)
    writeFile(run_.dir() / ("many" + std::to_string(i) + "_1_all.deb"), "");
  std::string names =
      "\"a\\t_1_all.deb\", hello-dbgsym_1.0-1_amd64.deb, "
      "hello-doc_1.0-1_all.deb, hello_1.0-1_amd64.deb";
  for (int i = 10; i < 50; ++i) names += ", many" + std::to_string(i) + "_1_all.deb";
  ASSERT_GT(names.size(), 512u);
  const ProcessResult result = publish({});
  EXPECT_EQ(result.out, "44 Debian packages in the working directory (" + names.substr(0, 512) +
                            "): set PLUGIN_PACKAGES to those to publish, e.g. "
                            "PLUGIN_PACKAGES=\"*.deb\"");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), std::vector<std::string>{});
}

TEST_F(PackagesTest, TakesADirectoryPartRelativeToTheWorkingDirectory) {
  std::filesystem::create_directories(run_.dir() / "out" / "doc");
  writeFile(run_.dir() / "out" / "hello_2.0-1_amd64.deb", kNoArchive);
  writeFile(run_.dir() / "out" / "doc" / "hello-doc_2.0-1_all.deb", "documentation\n");
  const ProcessResult result = publish({{"PLUGIN_PACKAGES", "out/hello_*.deb,out/doc/*.deb"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  // In byte order of the paths ("out/doc/" before "out/h"), named after the first file's own
  // name.
  EXPECT_EQ(requestLines(),
            (std::vector<std::string>{lines::upload("hello-doc-2.0-1"),
                                      lines::add({.dir = "hello-doc-2.0-1"}), lines::publish()}));
  const RecordedRequest upload = server_.requests().at(0);
  const std::string boundary = boundaryOf(upload);
  EXPECT_EQ(
      upload.body,
      part(boundary, "hello-doc_2.0-1_all.deb", "text/plain; charset=utf-8", "documentation\n") +
          part(boundary, "hello_2.0-1_amd64.deb", "application/octet-stream", kNoArchive) + "--" +
          boundary + "--\r\n");
}

TEST_F(PackagesTest, FailsBeforeAnyRequestOnTwoFilesOfOneName) {
  std::filesystem::create_directory(run_.dir() / "out");
  run_.addPackage("out/hello_1.0-1_amd64.deb");
  const ProcessResult result = publish({{"PLUGIN_PACKAGES", "hello_*.deb out/*"}});
  EXPECT_EQ(result.out,
            "PLUGIN_PACKAGES matches two files named hello_1.0-1_amd64.deb (hello_1.0-1_amd64.deb, "
            "out/hello_1.0-1_amd64.deb): one upload directory holds one file of a name");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), std::vector<std::string>{});
}

TEST_F(PackagesTest, FailsBeforeAnyRequestOnADirectoryPartItCannotRead) {
  writeFile(run_.dir() / "file", "");
  const std::pair<const char*, const char*> cases[] = {
      {"missing/*.deb",
       "cannot read the directory \"missing\" of PLUGIN_PACKAGES: no such file or "
       "directory"},
      {"file/*.deb, out//x*.deb",
       "cannot read the directory \"file\" of PLUGIN_PACKAGES: not a directory"},
  };
  for (const auto& [patterns, error] : cases) {
    SCOPED_TRACE(patterns);
    const ProcessResult result = publish({{"PLUGIN_PACKAGES", patterns}});
    EXPECT_EQ(result.out, error);
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(requestLines(), std::vector<std::string>{});
}

TEST_F(PackagesTest, MatchesNamesOfAnyBytesAndRefusesMoreThanOnePublishTakes) {
  const std::string odd = "h\xc3\xa9[l]o*_1_all.deb";
  writeFile(run_.dir() / odd, "odd\n");
  ProcessResult result = publish({{"PLUGIN_PACKAGES", "h\xc3\xa9\\[l\\]o\\*_?_all.deb"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::vector<std::string> sent = {lines::upload("h%C3%A9%5Bl%5Do%2A-1"),
                                         lines::add({.dir = "h%C3%A9%5Bl%5Do%2A-1"}),
                                         lines::publish()};
  EXPECT_EQ(requestLines(), sent);

  // Every byte an environment variable can hold, as one list of patterns: none matches, and the
  // one after the comma names a directory "-." that is not there.
  std::string every_byte;
  for (int byte = 0x01; byte <= 0xff; ++byte) every_byte += static_cast<char>(byte);
  result = publish({{"PLUGIN_PACKAGES", every_byte}});
  EXPECT_EQ(result.out,
            "cannot read the directory \"-.\" of PLUGIN_PACKAGES: no such file or directory");
  EXPECT_EQ(result.exit_status, 1);
  result = publish({{"PLUGIN_PACKAGES", every_byte.substr(0, every_byte.find('/'))}});
  EXPECT_EQ(result.out, "no Debian package in the working directory \"" + run_.dir().string() +
                            "\": no entry matches PLUGIN_PACKAGES " +
                            debpublish::quote(every_byte.substr(0, every_byte.find('/'))));
  EXPECT_EQ(result.exit_status, 1);

  for (int i = 0; i < 14; ++i)
    writeFile(run_.dir() / ("many" + std::to_string(i) + "_1_all.deb"), "");
  result = publish({{"PLUGIN_PACKAGES", "*.deb"}});
  EXPECT_EQ(result.out, "PLUGIN_PACKAGES matches 18 packages; one publish takes at most 16");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), sent);
}

}  // namespace
}  // namespace e2e
