// The publishing run as a whole: its requests in order, what it writes and its exit status.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "e2e/run_fixture.h"

namespace e2e {
namespace {

using testsupport::Reply;

using RunTest = PublishTest;

TEST_F(RunTest, MakesTheThreeRequestsInOrderAndWritesNothing) {
  const ProcessResult result =
      publish({{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                "POST /api/files/hello-1.0-1",
                                "POST /api/repos/main/file/hello-1.0-1",
                                "PUT /api/publish/s3:main:debian/stable",
                            }));
}

TEST_F(RunTest, MakesAllRequestsWithOnlyTheRequiredSettings) {
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                "POST /api/files/hello-1.0-1",
                                "POST /api/repos/main/file/hello-1.0-1",
                                "PUT /api/publish/s3:main:/stable",
                            }));
}

TEST_F(RunTest, SendsNothingWhenARequiredSettingIsEmpty) {
  const std::string kRepo = "PLUGIN_REPO is not set: set it to the name of the local repository";
  const std::string kDistro =
      "PLUGIN_DISTRO is not set: set it to the distribution of the publication, e.g. stable";
  const struct {
    Env settings;
    std::string out;
  } cases[] = {
      {{{"PLUGIN_REPO", ""}}, kRepo},
      {{{"PLUGIN_DISTRO", ""}}, kDistro},
      {{{"PLUGIN_REPO", ""}, {"PLUGIN_DISTRO", ""}}, kRepo},
      {{{"PLUGIN_DISTRO", ""}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_VERIFY", "true"}}, kDistro},
      {{{"PLUGIN_REPO", ""}, {"PLUGIN_DRY_RUN", "true"}}, kRepo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const ProcessResult result = publish(c.settings);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(RunTest, StopsAtAConnectionClosedBeforeTheUploadWasAnswered) {
  server_.setReplies({Reply{.misbehave = Reply::Misbehave::CloseBeforeAnswer}});
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "Post \"" + url("/api/files/hello-1.0-1") +
                            "\": connection closed before a response arrived");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(RunTest, StopsAtTheFirstErrorStatus) {
  server_.setReplies({Reply{}, Reply{.status = 404, .body = "no such repository\n"}});
  const ProcessResult result = publish({{"PLUGIN_REPO", "main"}});
  EXPECT_EQ(result.out, "Post \"" + url("/api/repos/main/file/hello-1.0-1") +
                            "\": 404 Not Found: no such repository");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(RunTest, ReportsAnUnreachableServerWithoutLineBreak) {
  const ProcessResult result = run_.publish({{"PLUGIN_APT_URL", "https://localhost:1"}});
  EXPECT_EQ(result.out,
            "Post \"https://localhost:1/api/files/hello-1.0-1\": Failed to connect to "
            "localhost port 1: Couldn't connect to server");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1);
}

TEST_F(RunTest, SaysThatTheBuiltInUrlWasUsedWhenPluginAptUrlIsNotSet) {
  if (debpublish::kBuiltInBaseUrl != "https://localhost") {
    GTEST_SKIP() << "built with another server URL, whose failure this test does not know";
  }
  const ProcessResult result = run_.publish({});
  EXPECT_EQ(result.out,
            "Post \"https://localhost/api/files/hello-1.0-1\": PLUGIN_APT_URL is not set, so the "
            "built-in URL \"https://localhost\" was used: Failed to connect to localhost port 443: "
            "Couldn't connect to server");
  EXPECT_EQ(result.exit_status, 1);
  // A URL that is set, even the built-in one, is no guess of the program's.
  const ProcessResult given = run_.publish({{"PLUGIN_APT_URL", "https://localhost:1"}});
  EXPECT_EQ(given.out,
            "Post \"https://localhost:1/api/files/hello-1.0-1\": Failed to connect to localhost "
            "port 1: Couldn't connect to server");
}

TEST_F(RunTest, SendsNothingWithoutAPackage) {
  PublishRun empty;
  const ProcessResult result = empty.publish(serverEnv(server_));
  EXPECT_EQ(result.out, "no Debian package in the working directory \"" + empty.dir().string() +
                            "\": no entry matches *.deb");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(RunTest, ReportsAWorkingDirectoryItCannotRead) {
  run_.addPackage();
  // The program's user (the owner, or another user when the tests run as root) may enter the
  // directory but not list it.
  namespace fs = std::filesystem;
  const fs::perms enter_only = fs::perms::owner_write | fs::perms::owner_exec |
                               fs::perms::others_exec | fs::perms::others_write;
  fs::permissions(run_.dir(), enter_only);
  const ProcessResult result = run_.publish(serverEnv(server_), /*unprivileged=*/true);
  fs::permissions(run_.dir(), fs::perms::owner_all);
  EXPECT_EQ(result.out,
            "cannot read the working directory \"" + run_.dir().string() + "\": permission denied");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(RunTest, EndsWithItsOwnStatusWhenStandardOutputIsGone) {
  struct GoneCase {
    const char* name;
    Output output;
    std::vector<std::string> args;
    int exit_status;
  };
  const GoneCase cases[] = {
      {"failing run, reader gone", Output::ReaderGone, {}, 1},
      {"failing run, output closed", Output::Closed, {}, 1},
      {"--help, reader gone", Output::ReaderGone, {"--help"}, 0},
      {"--help, output closed", Output::Closed, {"--help"}, 0},
  };
  for (const GoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server;
    server.setReplies({Reply{}, Reply{.status = 404, .body = "no such repository"}});
    const ProcessResult result = run_.publish(serverEnv(server, {{"PLUGIN_REPO", "main"}}),
                                              {.args = c.args, .output = c.output});
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(server.requests().size(), c.args.empty() ? 2u : 0u);
  }
}

struct PathCase {
  const char* name;
  Env settings;
  std::vector<std::string> lines;  // what the server receives, in order
  const char* out;                 // what the run writes; "" for nothing
};

TEST_F(RunTest, PutsSettingsIntoThePaths) {
  const PathCase cases[] = {
      {"plain",
       {{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "a/b"}, {"PLUGIN_DISTRO", "x:y"}},
       {"POST /api/files/hello-1.0-1", "POST /api/repos/main/file/hello-1.0-1",
        "PUT /api/publish/s3:main:a/b/x:y"},
       ""},
      {"only the folder unset",
       {{"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", "stable"}},
       {"POST /api/files/hello-1.0-1", "POST /api/repos/main/file/hello-1.0-1",
        "PUT /api/publish/s3:main:/stable"},
       ""},
      {"space",
       {{"PLUGIN_REPO", "my repo"}},
       {"POST /api/files/hello-1.0-1", "POST /api/repos/my%20repo/file/hello-1.0-1",
        "PUT /api/publish/s3:my%20repo:/stable"},
       ""},
      {"bang and brackets",
       {{"PLUGIN_REPO", "a!(b)"}},
       {"POST /api/files/hello-1.0-1", "POST /api/repos/a!(b)/file/hello-1.0-1",
        "PUT /api/publish/s3:a!(b):/stable"},
       ""},
      {"space and bang",
       {{"PLUGIN_REPO", "a b!"}},
       {"POST /api/files/hello-1.0-1", "POST /api/repos/a%20b%21/file/hello-1.0-1",
        "PUT /api/publish/s3:a%20b%21:/stable"},
       ""},
      {"question mark",
       {{"PLUGIN_REPO", "a?b c"}},
       {"POST /api/files/hello-1.0-1", "POST /api/repos/a?b%20c/file/hello-1.0-1",
        "PUT /api/publish/s3:a?b%20c:/stable"},
       ""},
      {"hash",
       {{"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", "a#b"}},
       {"POST /api/files/hello-1.0-1", "POST /api/repos/main/file/hello-1.0-1",
        "PUT /api/publish/s3:main:/a"},
       ""},
      {"dot segments",
       {{"PLUGIN_REPO", ".."}, {"PLUGIN_FOLDER", "."}},
       {"POST /api/files/hello-1.0-1", "POST /api/repos/../file/hello-1.0-1",
        "PUT /api/publish/s3:..:./stable"},
       ""},
      {"bad escape",
       {{"PLUGIN_REPO", "100%"}},
       {"POST /api/files/hello-1.0-1"},
       "parse \"/api/repos/100%/file/hello-1.0-1\": invalid URL escape \"%/f\""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server;
    const ProcessResult result = run_.publish(serverEnv(server, c.settings));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, *c.out == '\0' ? 0 : 1);
    std::vector<std::string> lines;
    for (const auto& request : server.requests())
      lines.push_back(request.method + " " + request.target);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(RunTest, KeepsAPackageNameReadableInThePaths) {
  PublishRun odd;
  odd.addPackage("100%_a?b#c_1.0_all.deb");
  const ProcessResult result = odd.publish(serverEnv(server_, {{"PLUGIN_REPO", "main"}}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                "POST /api/files/100%25-a%3Fb%23c-1.0",
                                "POST /api/repos/main/file/100%25-a%3Fb%23c-1.0",
                                "PUT /api/publish/s3:main:/stable",
                            }));
}

}  // namespace
}  // namespace e2e
