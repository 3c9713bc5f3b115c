// PLUGIN_DRY_RUN and --dry-run: read requests alone, then the plan of what a run would send, or
// what the server has instead of what the settings name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/run_fixture.h"

namespace e2e {
namespace {

using Json = nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::Reply;

Reply json(int status, const Json& body) {
  return Reply{.status = status,
               .headers = {{"Content-Type", "application/json; charset=utf-8"}},
               .body = body.dump()};
}

// A publication as the server lists it.
Json publication(const std::string& storage, const std::string& prefix,
                 const std::string& distribution, const std::string& kind = "local",
                 const std::vector<std::string>& sources = {"main"}) {
  Json listed_sources = Json::array();
  for (const std::string& name : sources) {
    listed_sources.push_back({{"Component", "main"}, {"Name", name}});
  }
  return {{"Storage", storage},
          {"Prefix", prefix},
          {"Distribution", distribution},
          {"SourceKind", kind},
          {"Sources", listed_sources},
          {"Architectures", Json::array({"amd64"})},
          {"Label", ""},
          {"Origin", ""}};
}

// A server that knows the repository "main" (or answers its query with `repo_status` and an
// error) and lists `publications`.
testsupport::Script serverOf(Json publications, int repo_status = 200) {
  return
      [publications = std::move(publications), repo_status](const RecordedRequest& request, int) {
        if (request.target == "/api/repos/main" && repo_status == 200) {
          return json(200, {{"Name", "main"},
                            {"Comment", ""},
                            {"DefaultDistribution", "stable"},
                            {"DefaultComponent", "main"}});
        }
        if (request.target == "/api/repos/main") {
          Reply reply{.status = repo_status,
                      .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
                      .body = repo_status == 401
                                  ? R"({"error":"authorization required"})"
                                  : R"({"error":"local repo with name main not found"})"};
          return reply;
        }
        if (request.target == "/api/publish") return json(200, publications);
        return Reply{.status = 599, .body = "not a read of the dry run"};
      };
}

class DryRunTest : public PublishTest {
 protected:
  ProcessResult dryRun(Env extra = {}, std::vector<std::string> args = {}) const {
    if (args.empty()) extra.emplace("PLUGIN_DRY_RUN", "true");
    return run_.publish(serverEnv(server_, std::move(extra)), {.args = std::move(args)});
  }
  std::string plan(const std::string& publication) const {
    return "dry run, nothing changed; a run would send\n"
           "  server " +
           url("") +
           "\n"
           "  package hello_1.0-1_amd64.deb, " +
           std::to_string(packageBytes().size()) +
           " bytes\n"
           "  upload directory hello-1.0-1\n"
           "  repository main\n"
           "  publication " +
           publication + "\n";
  }
  const std::vector<std::string> kReads = {"GET /api/repos/main", "GET /api/publish"};
};

TEST_F(DryRunTest, ReadsAloneAndPrintsThePlanWhenTheServerHasThePublication) {
  const Json listing = Json::array(
      {publication("s3:main", "debian", "focal"), publication("", ".", "stable"),
       publication("s3:main", "debian", "stable"), publication("s3:main", "a/b_c", "stable")});
  server_.setScript(serverOf(listing));
  const struct {
    const char* name;
    Env settings;
    std::vector<std::string> args;
    std::string publication;
  } cases[] = {
      {"the setting", {{"PLUGIN_FOLDER", "debian"}}, {}, "s3:main:debian/stable"},
      {"the switch", {{"PLUGIN_FOLDER", "debian"}}, {"--dry-run"}, "s3:main:debian/stable"},
      {"the setting in capitals",
       {{"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DRY_RUN", "TRUE"}},
       {},
       "s3:main:debian/stable"},
      {"the setting capitalized",
       {{"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DRY_RUN", "True"}},
       {},
       "s3:main:debian/stable"},
      {"the switch with the setting off",
       {{"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DRY_RUN", "false"}},
       {"--dry-run"},
       "s3:main:debian/stable"},
      {"a folder of two levels", {{"PLUGIN_FOLDER", "a_b__c"}}, {}, "s3:main:a_b__c/stable"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = dryRun(c.settings, c.args);
    EXPECT_EQ(result.out, plan(c.publication));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
              kReads);
    seen = lines.size();
  }
}

TEST_F(DryRunTest, NamesThePackagesThatThePatternsLeftOut) {
  server_.setScript(serverOf(Json::array({publication("s3:main", "debian", "stable")})));
  run_.addPackage("hello-dbgsym_1.0-1_amd64.deb");
  writeFile(run_.dir() / "a\tb_1_all.deb", "x");
  writeFile(run_.dir() / "notes.txt", "x");
  std::filesystem::create_directory(run_.dir() / "out");
  writeFile(run_.dir() / "out" / "other_1_all.deb", "x");
  writeFile(run_.dir() / "out" / "other_1_all.changes", "x");
  const ProcessResult result = dryRun({{"PLUGIN_FOLDER", "debian"},
                                       {"PLUGIN_PACKAGES", "hello_*.deb out/none*"},
                                       {"PLUGIN_APT_URL", url("/")}});
  EXPECT_EQ(result.out, plan("s3:main:debian/stable") +
                            "  left out \"a\\tb_1_all.deb\", hello-dbgsym_1.0-1_amd64.deb, "
                            "out/other_1_all.deb\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), kReads);
}

TEST_F(DryRunTest, SaysWhatTheServerHasInsteadOfWhatTheSettingsName) {
  const std::string repos = "Get \"" + url("/api/repos/main") + "\": ";
  const std::string publish = "Get \"" + url("/api/publish") + "\": ";
  const Json jammy = publication("s3:main", "ubuntu", "jammy");
  const struct {
    const char* name;
    testsupport::Script server;
    std::string out;
    std::size_t requests;
  } cases[] = {
      {"repository missing", serverOf(Json::array({jammy}), 404),
       repos + R"(404 Not Found: {"error":"local repo with name main not found"})", 1},
      {"credentials refused", serverOf(Json::array({jammy}), 401),
       repos +
           R"(check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 Unauthorized: {"error":"authorization required"})",
       1},
      {"publication missing", serverOf(Json::array({jammy, publication("", "debian", "focal")})),
       publish + "no publication s3:main:ubuntu/focal on the server; it has "
                 "s3:main:ubuntu/jammy, debian/focal",
       2},
      {"no publication at all", serverOf(Json::array()),
       publish + "no publication s3:main:ubuntu/focal on the server; it has none", 2},
      {"another source",
       serverOf(
           Json::array({publication("s3:main", "ubuntu", "focal", "local", {"other", "third"})})),
       publish + R"(publication s3:main:ubuntu/focal publishes "other", "third", not "main")", 2},
      {"snapshots", serverOf(Json::array({publication("s3:main", "ubuntu", "focal", "snapshot")})),
       publish + R"(publication s3:main:ubuntu/focal is of source kind "snapshot", not "local")",
       2},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setScript(c.server);
    const ProcessResult result = dryRun({{"PLUGIN_FOLDER", "ubuntu"}, {"PLUGIN_DISTRO", "focal"}});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, 1);
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
        std::vector<std::string>(kReads.begin(), kReads.begin() + static_cast<long>(c.requests)));
    seen = lines.size();
  }
}

TEST_F(DryRunTest, SendsNothingForAPackageItCannotRead) {
  namespace fs = std::filesystem;
  fs::remove(run_.dir() / "hello_1.0-1_amd64.deb");
  fs::create_directory(run_.dir() / "hello_1.0-1_amd64.deb");
  const ProcessResult result = dryRun();
  EXPECT_EQ(result.out, "read hello_1.0-1_amd64.deb: is a directory");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.connections(), 0);
}

}  // namespace
}  // namespace e2e
