// PLUGIN_PACKAGES: several packages in one upload, add and publish; and the one package chosen
// without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/run_fixture.h"
#include "util/quote.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

const Env kSettings = {
    {"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}};

Env withSettings(Env extra) {
  extra.insert(kSettings.begin(), kSettings.end());
  return extra;
}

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
class PackagesTest : public PublishTest {
 protected:
  PackagesTest() {
    run_.addPackage("hello-dbgsym_1.0-1_amd64.deb");
    writeFile(run_.dir() / "hello-doc_1.0-1_all.deb", "documentation\n");
    writeFile(run_.dir() / "hello_1.0-1_amd64.buildinfo", "Format: 1.0\n");
  }
};

TEST_F(PackagesTest, UploadsEveryMatchInByteOrderAsOnePartEach) {
  server_.setReplies({Reply{}, addAnswer(R"("hello-doc_1.0-1_all added",)"
                                         R"("hello-dbgsym_1.0-1_amd64 added",)"
                                         R"("hello_1.0-1_amd64 added")")});
  const ProcessResult result =
      publish(withSettings({{"PLUGIN_PACKAGES", "hello_*.deb, hello-d*.deb hello-dbgsym_*"}}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(),
            (std::vector<std::string>{"POST /api/files/hello-dbgsym-1.0-1",
                                      "POST /api/repos/main/file/hello-dbgsym-1.0-1",
                                      "PUT /api/publish/s3:main:debian/stable"}));
  const RecordedRequest upload = server_.requests().at(0);
  const std::string boundary = boundaryOf(upload);
  ASSERT_NE(boundary, "") << upload.header("Content-Type").value_or("");
  EXPECT_EQ(
      upload.body,
      part(boundary, "hello-dbgsym_1.0-1_amd64.deb", "application/octet-stream", packageBytes()) +
          part(boundary, "hello-doc_1.0-1_all.deb", "text/plain; charset=utf-8",
               "documentation\n") +
          part(boundary, "hello_1.0-1_amd64.deb", "application/octet-stream", packageBytes()) +
          "--" + boundary + "--\r\n");
  EXPECT_EQ(upload.header("Content-Length"), std::to_string(upload.body.size()));
}

TEST_F(PackagesTest, FailsWhenTheAddAnswerNamesOnlySome) {
  server_.setReplies({Reply{}, addAnswer(R"("hello_1.0-1_amd64 added")")});
  const ProcessResult result = publish(withSettings({{"PLUGIN_PACKAGES", "*.deb"}}));
  EXPECT_EQ(result.out, "Post \"" + url("/api/repos/main/file/hello-dbgsym-1.0-1") +
                            "\": server added only 1 of 3 packages; not added: "
                            "hello-dbgsym_1.0-1_amd64.deb, hello-doc_1.0-1_all.deb");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines().size(), 2u);  // no publish
}

TEST_F(PackagesTest, FailsWhenTheAddAnswerNamesAnyOtherPackage) {
  std::string others;
  for (int i = 0; i < 10000; ++i) others += "\"other" + std::to_string(i) + "_1_all added\",";
  const std::string ours =
      R"("hello-doc_1.0-1_all added","hello_1.0-1_amd64 added","hello-dbgsym_1.0-1_amd64 added")";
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
    server_.setScript([&c](const RecordedRequest& request, int) {
      if (std::optional<Reply> read = targetReadAnswer(request)) return *read;
      return request.target.starts_with("/api/repos/main/file/") ? addAnswer(c.answer) : Reply{};
    });
    const ProcessResult result = publish(withSettings(c.settings));
    EXPECT_TRUE(result.out.starts_with("Post \"" + add_url + "\": server added other0_1_all"))
        << result.out;
    EXPECT_TRUE(result.out.ends_with(c.ending)) << result.out;
    EXPECT_EQ(result.exit_status, 1);
    const std::vector<std::string> lines = requestLines();
    for (std::size_t i = before; i < lines.size(); ++i) {
      EXPECT_FALSE(lines[i].starts_with("PUT ")) << lines[i];  // no publish
    }
  }
}

// The one package of a run in the working directory.
using AddAnswerTest = PublishTest;

TEST_F(AddAnswerTest, FailsBeforeThePublishWhenTheAddNamesAnotherArchitecture) {
  const std::string add_url = url("/api/repos/main/file/hello-1.0-1");
  const Env cases[] = {{}, {{"PLUGIN_VERIFY", "true"}}, {{"PLUGIN_KEEP", "1"}}};
  for (const Env& extra : cases) {
    SCOPED_TRACE(extra.empty() ? "alone" : extra.begin()->first);
    const std::size_t before = requestLines().size();
    server_.setScript([](const RecordedRequest& request, int) {
      if (std::optional<Reply> read = targetReadAnswer(request)) return *read;
      if (request.target.starts_with("/api/repos/main/packages")) {
        return Reply{.headers = {{"Content-Type", "application/json"}},
                     .body = R"(["Parm64 hello 0.9-1 681ae7fa7d90f860"])"};
      }
      return request.target.starts_with("/api/repos/main/file/")
                 ? addAnswer(R"("hello_1.0-1_arm64 added")")
                 : Reply{};
    });
    const ProcessResult result = publish(withSettings(extra));
    EXPECT_EQ(result.out, "Post \"" + add_url +
                              "\": server added hello_1.0-1_arm64, not the uploaded "
                              "hello_1.0-1_amd64");
    EXPECT_EQ(result.exit_status, 1);
    const std::vector<std::string> lines = requestLines();
    for (std::size_t i = before; i < lines.size(); ++i) {
      // Nothing published, nothing listed or removed of another architecture.
      EXPECT_FALSE(lines[i].starts_with("PUT ")) << lines[i];
      EXPECT_FALSE(lines[i].starts_with("GET /api/repos/main/packages")) << lines[i];
      EXPECT_NE(lines[i], "DELETE /api/repos/main/packages");
    }
  }
}

TEST_F(AddAnswerTest, TakesTheServersNameOfAFileNamedOtherwiseOnlyWhenChosenAlone) {
  std::filesystem::remove(run_.dir() / "hello_1.0-1_amd64.deb");
  run_.addPackage("hello_custom.deb");
  server_.setScript([](const RecordedRequest& request, int) {
    if (std::optional<Reply> read = targetReadAnswer(request)) return *read;
    if (request.target == "/api/repos/main/packages?q=hello_1.0-1_amd64") {
      return Reply{.headers = {{"Content-Type", "application/json"}},
                   .body = R"(["Pamd64 hello 1.0-1 681ae7fa7d90f860"])"};
    }
    return request.target.starts_with("/api/repos/main/file/")
               ? addAnswer(R"("hello_1.0-1_amd64 added")")
               : Reply{};
  });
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
    const ProcessResult result = publish(withSettings(c.extra));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, c.out.empty() ? 0 : 1);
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
    const ProcessResult result = publish(withSettings({{"PLUGIN_PACKAGES", patterns}}));
    EXPECT_EQ(result.out, error);
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PackagesTest, FailsBeforeAnyRequestOnAControlByteInAnyName) {
  writeFile(run_.dir() / "hello-x\t_1_all.deb", "x");
  const ProcessResult result = publish(withSettings({{"PLUGIN_PACKAGES", "*.deb"}}));
  EXPECT_EQ(result.out, "package file name \"hello-x\\t_1_all.deb\" holds a control character");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PackagesTest, WithoutTheSettingRefusesSeveralBeforeAnyRequest) {
  const std::string error =
      "3 Debian packages in the working directory (hello-dbgsym_1.0-1_amd64.deb, "
      "hello-doc_1.0-1_all.deb, hello_1.0-1_amd64.deb): set PLUGIN_PACKAGES to those to publish, "
      "e.g. PLUGIN_PACKAGES=\"*.deb\"";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    const ProcessResult result =
        run_.publish(serverEnv(server_, withSettings({})), {.stderr_on_terminal = terminal});
    EXPECT_EQ(result.out, error);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(server_.connections(), 0);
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
  const ProcessResult result = publish(withSettings({}));
  EXPECT_EQ(result.out, "44 Debian packages in the working directory (" + names.substr(0, 512) +
                            "): set PLUGIN_PACKAGES to those to publish, e.g. "
                            "PLUGIN_PACKAGES=\"*.deb\"");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(PackagesTest, TakesADirectoryPartRelativeToTheWorkingDirectory) {
  std::filesystem::create_directories(run_.dir() / "out" / "doc");
  run_.addPackage("out/hello_2.0-1_amd64.deb");
  writeFile(run_.dir() / "out" / "doc" / "hello-doc_2.0-1_all.deb", "documentation\n");
  server_.setReplies({Reply{}, addAnswer(R"("hello-doc_2.0-1_all added",)"
                                         R"("hello_2.0-1_amd64 added")")});
  const ProcessResult result =
      publish(withSettings({{"PLUGIN_PACKAGES", "out/hello_*.deb,out/doc/*.deb"}}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  // In byte order of the paths ("out/doc/" before "out/h"), named after the first file's own name.
  EXPECT_EQ(requestLines(), (std::vector<std::string>{"POST /api/files/hello-doc-2.0-1",
                                                      "POST /api/repos/main/file/hello-doc-2.0-1",
                                                      "PUT /api/publish/s3:main:debian/stable"}));
  const RecordedRequest upload = server_.requests().at(0);
  const std::string boundary = boundaryOf(upload);
  EXPECT_EQ(
      upload.body,
      part(boundary, "hello-doc_2.0-1_all.deb", "text/plain; charset=utf-8", "documentation\n") +
          part(boundary, "hello_2.0-1_amd64.deb", "application/octet-stream", packageBytes()) +
          "--" + boundary + "--\r\n");
}

TEST_F(PackagesTest, FailsBeforeAnyRequestOnTwoFilesOfOneName) {
  std::filesystem::create_directory(run_.dir() / "out");
  run_.addPackage("out/hello_1.0-1_amd64.deb");
  const ProcessResult result = publish(withSettings({{"PLUGIN_PACKAGES", "hello_*.deb out/*"}}));
  EXPECT_EQ(result.out,
            "PLUGIN_PACKAGES matches two files named hello_1.0-1_amd64.deb (hello_1.0-1_amd64.deb, "
            "out/hello_1.0-1_amd64.deb): one upload directory holds one file of a name");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.connections(), 0);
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
    const ProcessResult result = publish(withSettings({{"PLUGIN_PACKAGES", patterns}}));
    EXPECT_EQ(result.out, error);
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(PackagesTest, MatchesNamesOfAnyBytesAndRefusesMoreThanOnePublishTakes) {
  const std::string odd = "h\xc3\xa9[l]o*_1_all.deb";
  writeFile(run_.dir() / odd, "odd\n");
  server_.setReplies({Reply{}, addAnswer("\"h\xc3\xa9[l]o*_1_all added\"")});
  ProcessResult result =
      publish(withSettings({{"PLUGIN_PACKAGES", "h\xc3\xa9\\[l\\]o\\*_?_all.deb"}}));
  EXPECT_EQ(result.out, "");
  ASSERT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(server_.requests()[0].target, "/api/files/h%C3%A9%5Bl%5Do%2A-1");

  // Every byte an environment variable can hold, as one list of patterns: none matches, and the
  // one after the comma names a directory "-." that is not there.
  std::string every_byte;
  for (int byte = 0x01; byte <= 0xff; ++byte) every_byte += static_cast<char>(byte);
  result = publish(withSettings({{"PLUGIN_PACKAGES", every_byte}}));
  EXPECT_EQ(result.out,
            "cannot read the directory \"-.\" of PLUGIN_PACKAGES: no such file or directory");
  EXPECT_EQ(result.exit_status, 1);
  result = publish(withSettings({{"PLUGIN_PACKAGES", every_byte.substr(0, every_byte.find('/'))}}));
  EXPECT_EQ(result.out, "no Debian package in the working directory \"" + run_.dir().string() +
                            "\": no entry matches PLUGIN_PACKAGES " +
                            debpublish::quote(every_byte.substr(0, every_byte.find('/'))));
  EXPECT_EQ(result.exit_status, 1);

  for (int i = 0; i < 14; ++i)
    writeFile(run_.dir() / ("many" + std::to_string(i) + "_1_all.deb"), "");
  result = publish(withSettings({{"PLUGIN_PACKAGES", "*.deb"}}));
  EXPECT_EQ(result.out, "PLUGIN_PACKAGES matches 18 packages; one publish takes at most 16");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.requests().size(), 3u);
}

}  // namespace
}  // namespace e2e
