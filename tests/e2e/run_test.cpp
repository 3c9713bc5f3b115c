// The publishing run as a whole: its requests in order, what it writes and its exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "app/settings.h"
#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"

namespace e2e {
namespace {

using Json = nlohmann::json;
using testsupport::Reply;

using RunTest = StandinTest;

// The add's line of a run into the repository "other", which the stand-in does not hold.
const std::string kOtherAdd = lines::add({.repo = "other"});
// How the program shows the stand-in's answer to an add into "other".
const std::string kNoOther = R"(404 Not Found: {"error":"local repo with name other not found"})";

TEST_F(RunTest, MakesTheThreeRequestsInOrderAndWritesNothing) {
  const ProcessResult result =
      publish({{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), lines::run());
}

// A stand-in whose publication has no prefix, as a run without PLUGIN_FOLDER names it.
class RunWithoutFolderTest : public StandinTest {
 protected:
  RunWithoutFolderTest() : StandinTest({.folder = ""}) {}
};

TEST_F(RunWithoutFolderTest, MakesAllRequestsWithOnlyTheRequiredSettings) {
  // The run adds PLUGIN_REPO and PLUGIN_DISTRO, the two required settings, and nothing else.
  const ProcessResult result = run_.publish({{"PLUGIN_APT_URL", url("")}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), lines::run({.publication = "s3:main:/stable"}));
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
  reply(Replies().on(lines::upload(), {Reply{.misbehave = Reply::Misbehave::CloseBeforeAnswer}}));
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, named(lines::upload()) + ": connection closed before a response arrived");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{lines::upload()}));
}

TEST_F(RunTest, StopsAtTheFirstErrorStatus) {
  const ProcessResult result = publish({{"PLUGIN_REPO", "other"}});
  EXPECT_EQ(result.out, named(kOtherAdd) + ": " + kNoOther);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{lines::upload(), kOtherAdd}));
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
  const ProcessResult result = empty.publish(env());
  EXPECT_EQ(result.out, "no Debian package in the working directory \"" + empty.dir().string() +
                            "\": no entry matches *.deb");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(RunTest, ReportsAWorkingDirectoryItCannotRead) {
  // The program's user (the owner, or another user when the tests run as root) may enter the
  // directory but not list it.
  namespace fs = std::filesystem;
  const fs::perms enter_only = fs::perms::owner_write | fs::perms::owner_exec |
                               fs::perms::others_exec | fs::perms::others_write;
  fs::permissions(run_.dir(), enter_only);
  const ProcessResult result = run_.publish(env(), /*unprivileged=*/true);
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
    const std::size_t before = requestLines().size();
    const ProcessResult result =
        run_.publish(env({{"PLUGIN_REPO", "other"}}), {.args = c.args, .output = c.output});
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> sent = c.args.empty()
                                              ? std::vector<std::string>{lines::upload(), kOtherAdd}
                                              : std::vector<std::string>{};
    EXPECT_EQ(requestLines(before), sent);
  }
}

// A run whose settings name a repository, folder or distribution that its path writes with other
// bytes, against a stand-in that holds what the settings name, so that it accepts exactly the
// paths that a real server would.
struct PathCase {
  const char* name;
  standin::Options server;  // the repository, folder and distribution of the settings
  Env settings;
  std::vector<std::string> lines;  // what the server receives, in order
  // What the run writes: "" for nothing; "{BASE}" stands for the stand-in's URL.
  std::string out;
  // In place of the stand-in's answer to the add: for a repository whose name no request can
  // reach, so that the run goes on to the publish.
  std::optional<Reply> add{};
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

// What a run writes when the publish after its add failed.
const std::string kNotPublished =
    "the package was added to the repository but not published (--dry-run or PLUGIN_VERIFY=true "
    "checks the publication first): ";

// What a server answers to an add that added the real package.
Reply added() {
  return jsonReply(200, Json{{"FailedFiles", Json::array()},
                             {"Report",
                              {{"Warnings", Json::array()},
                               {"Added", {"hello_1.0-1_amd64 added"}},
                               {"Removed", Json::array()}}}});
}

class RunPathTest : public StandinTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  RunPathTest() : StandinTest(GetParam().server) {}
};

TEST_P(RunPathTest, PutsSettingsIntoThePaths) {
  const PathCase& c = GetParam();
  if (c.add) reply(Replies().on(c.lines.at(1), {c.add}));
  Env settings = c.settings;
  settings.emplace("PLUGIN_APT_URL", url(""));
  const ProcessResult result = run_.publish(settings);
  std::string out = c.out;
  if (const std::size_t at = out.find("{BASE}"); at != std::string::npos) {
    out.replace(at, 6, url(""));
  }
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.exit_status, out.empty() ? 0 : 1);
  EXPECT_EQ(requestLines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    , RunPathTest,
    ::testing::Values(
        PathCase{
            "Plain",
            {.folder = "a/b", .distro = "x:y"},
            {{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "a/b"}, {"PLUGIN_DISTRO", "x:y"}},
            {lines::upload(), lines::add(), lines::publish({.publication = "s3:main:a/b/x:y"})},
            ""},
        PathCase{
            "OnlyTheFolderUnset",
            {.folder = ""},
            {{"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", "stable"}},
            {lines::upload(), lines::add(), lines::publish({.publication = "s3:main:/stable"})},
            ""},
        PathCase{"Space",
                 {.repo = "my repo", .folder = ""},
                 {{"PLUGIN_REPO", "my repo"}},
                 {lines::upload(), lines::add({.repo = "my%20repo"}),
                  lines::publish({.publication = "s3:my%20repo:/stable"})},
                 ""},
        PathCase{"BangAndBrackets",
                 {.repo = "a!(b)", .folder = ""},
                 {{"PLUGIN_REPO", "a!(b)"}},
                 {lines::upload(), lines::add({.repo = "a!(b)"}),
                  lines::publish({.publication = "s3:a!(b):/stable"})},
                 ""},
        PathCase{"SpaceAndBang",
                 {.repo = "a b!", .folder = ""},
                 {{"PLUGIN_REPO", "a b!"}},
                 {lines::upload(), lines::add({.repo = "a%20b%21"}),
                  lines::publish({.publication = "s3:a%20b%21:/stable"})},
                 ""},
        // The "?" begins the query, so a server reads the add as one of the repository "a"
        // and the publish as one of the publication "s3:a": no server can be reached under
        // this name. The second case answers the add, to see the publish's path.
        PathCase{"QuestionMark",
                 {.repo = "a?b c", .folder = ""},
                 {{"PLUGIN_REPO", "a?b c"}},
                 {lines::upload(), lines::add({.repo = "a?b%20c"})},
                 R"(Post "{BASE}/api/repos/a?b%20c/file/hello-1.0-1": 404 Not Found: )"
                 R"({"error":"no operation POST /api/repos/a?b%20c/file/hello-1.0-1"})"},
        PathCase{"QuestionMarkPastTheAdd",
                 {.repo = "a?b c", .folder = ""},
                 {{"PLUGIN_REPO", "a?b c"}},
                 {lines::upload(), lines::add({.repo = "a?b%20c"}),
                  lines::publish({.publication = "s3:a?b%20c:/stable"})},
                 kNotPublished +
                     R"(Put "{BASE}/api/publish/s3:a?b%20c:/stable": 404 Not Found: )"
                     R"({"error":"unable to update: published repository s3:a not found"})",
                 added()},
        // The "#" begins the fragment, which no request sends: the server reads the
        // publication "a", while the error text names the whole URL.
        PathCase{"Hash",
                 {.folder = "", .distro = "a#b"},
                 {{"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", "a#b"}},
                 {lines::upload(), lines::add(), lines::publish({.publication = "s3:main:/a"})},
                 kNotPublished +
                     R"(Put "{BASE}/api/publish/s3:main:/a#b": 404 Not Found: )"
                     R"({"error":"unable to update: published repository s3:main:/a not found"})"},
        PathCase{"DotSegments",
                 {.repo = "..", .folder = "."},
                 {{"PLUGIN_REPO", ".."}, {"PLUGIN_FOLDER", "."}},
                 {lines::upload(), lines::add({.repo = ".."}),
                  lines::publish({.publication = "s3:..:./stable"})},
                 ""},
        PathCase{"BadEscape",
                 {.repo = "100%", .folder = ""},
                 {{"PLUGIN_REPO", "100%"}},
                 {lines::upload()},
                 R"(parse "/api/repos/100%/file/hello-1.0-1": invalid URL escape "%/f")"}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

TEST_F(RunTest, KeepsAPackageNameReadableInThePaths) {
  PublishRun odd;
  odd.addPackage("100%_a?b#c_1.0_all.deb");
  const ProcessResult result = odd.publish(env());
  EXPECT_EQ(result.out, "");
  const std::string_view dir = "100%25-a%3Fb%23c-1.0";
  EXPECT_EQ(requestLines(), (std::vector<std::string>{lines::upload(dir), lines::add({.dir = dir}),
                                                      lines::publish()}));
}

}  // namespace
}  // namespace e2e
