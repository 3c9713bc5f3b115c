// PLUGIN_DRY_RUN and --dry-run: read requests alone, then the plan of what a run would send, or
// what the server has instead of what the settings name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"

namespace e2e {
namespace {

using Json = nlohmann::json;
using testsupport::Reply;

// A publication as the server lists it.
Json publication(const std::string& storage, const std::string& prefix,
                 const std::string& distribution, const std::string& kind = "local",
                 const std::vector<std::string>& sources = {"main"}) {
  // Starts as an explicit array, because a default Json is null: with no `sources` the listing
  // still holds [].
  Json listed_sources = Json::array();
  for (const std::string& name : sources) {
    // Two pairs that each begin with a string become an object here, not a nested array. The
    // component is "main" for each source, so sources differ by name alone.
    listed_sources.push_back({{"Component", "main"}, {"Name", name}});
  }
  // Storage, prefix and distribution stay apart, as in the listing, while the expected texts join
  // them: "s3:main", "ubuntu" and "jammy" become s3:main:ubuntu/jammy, and an empty storage gives
  // debian/focal with no colon in front.
  return {{"Storage", storage},
          {"Prefix", prefix},
          {"Distribution", distribution},
          {"SourceKind", kind},
          {"Sources", listed_sources},
          {"Architectures", Json::array({"amd64"})},
          {"Label", ""},
          {"Origin", ""}};
}

// The listing of a server that holds `publications`.
Replies listing(const Json& publications) {
  return Replies().on("GET /api/publish", {jsonReply(200, publications)});
}

class DryRunTest : public StandinTest {
 protected:
  ProcessResult dryRun(Env extra = {}, std::vector<std::string> args = {}) const {
    // Without arguments the setting asks for the dry run; with arguments it is not added, so
    // --dry-run has to work by itself. emplace keeps a value that the caller gave, such as "TRUE".
    if (args.empty()) extra.emplace("PLUGIN_DRY_RUN", "true");
    return run_.publish(env(std::move(extra)), {.args = std::move(args)});
  }
  std::string plan(const std::string& publication, std::vector<std::string> after = {}) const {
    // The fields not set here keep the defaults of DryRunPlan: the real package, its upload
    // directory and the repository "main".
    return dryRunPlan({.server = url(""), .publication = publication, .after = std::move(after)});
  }
};

TEST_F(DryRunTest, ReadsAloneAndPrintsThePlanWhenTheServerHasThePublication) {
  // The first two entries are near misses of s3:main:debian/stable, one by its distribution, one
  // by its storage and prefix. The prefix a/b_c serves the row with the folder a_b__c, where a
  // single underscore stands for the slash and a double one for an underscore; the plan still
  // prints the folder as the settings spell it.
  const Json listed = Json::array(
      {publication("s3:main", "debian", "focal"), publication("", ".", "stable"),
       publication("s3:main", "debian", "stable"), publication("s3:main", "a/b_c", "stable")});
  const struct {
    const char* name;
    Env settings;
    std::vector<std::string> args;
    std::string publication;
  } cases[] = {
      {"the setting", {}, {}, "s3:main:debian/stable"},
      {"the switch", {}, {"--dry-run"}, "s3:main:debian/stable"},
      {"the setting in capitals", {{"PLUGIN_DRY_RUN", "TRUE"}}, {}, "s3:main:debian/stable"},
      {"the setting capitalized", {{"PLUGIN_DRY_RUN", "True"}}, {}, "s3:main:debian/stable"},
      {"the switch with the setting off",
       {{"PLUGIN_DRY_RUN", "false"}},
       {"--dry-run"},
       "s3:main:debian/stable"},
      {"a folder of two levels", {{"PLUGIN_FOLDER", "a_b__c"}}, {}, "s3:main:a_b__c/stable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(listing(listed));
    // Request lines pile up over the rows, so each row compares only those after this count.
    const std::size_t before = requestLines().size();
    const ProcessResult result = dryRun(c.settings, c.args);
    EXPECT_EQ(result.out, plan(c.publication));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(requestLines(before), lines::dryRunReads());
  }
}

// The stand-in's own answers, as a real server gives them, with nothing in their place.
TEST_F(DryRunTest, FindsTheRepositoryAndThePublicationOfARealServer) {
  const ProcessResult result = dryRun();
  EXPECT_EQ(result.out, plan("s3:main:debian/stable"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), lines::dryRunReads());
}

TEST_F(DryRunTest, NamesThePackagesThatThePatternsLeftOut) {
  // Neither pattern matches the files added here: hello_*.deb wants the underscore right after
  // "hello", which hello-dbgsym lacks, and out/none* matches nothing in out. Of the files left
  // out, the plan names just the .deb ones, not notes.txt or the .changes file.
  run_.addPackage("hello-dbgsym_1.0-1_amd64.deb");
  writeFile(run_.dir() / "a\tb_1_all.deb", "x");
  writeFile(run_.dir() / "notes.txt", "x");
  std::filesystem::create_directory(run_.dir() / "out");
  writeFile(run_.dir() / "out" / "other_1_all.deb", "x");
  writeFile(run_.dir() / "out" / "other_1_all.changes", "x");
  // The URL is given with a slash at its end, which must not show in the plan: plan() builds its
  // server line from url("").
  const ProcessResult result =
      dryRun({{"PLUGIN_PACKAGES", "hello_*.deb out/none*"}, {"PLUGIN_APT_URL", url("/")}});
  // The name with a tab is expected in quotes and escaped, so that it cannot disturb the line;
  // plain names stay bare.
  EXPECT_EQ(result.out, plan("s3:main:debian/stable",
                             {"left out \"a\\tb_1_all.deb\", hello-dbgsym_1.0-1_amd64.deb, "
                              "out/other_1_all.deb"}));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), lines::dryRunReads());
}

TEST_F(DryRunTest, SaysWhatTheServerHasInsteadOfWhatTheSettingsName) {
  // An error begins with the read whose answer ended the run, so these two prefixes tell a refusal
  // at the repository from one at the listing.
  const std::string repos = "Get \"" + url("/api/repos/main") + "\": ";
  const std::string publish = "Get \"" + url("/api/publish") + "\": ";
  const Json jammy = publication("s3:main", "ubuntu", "jammy");
  const Reply unauthorized{.status = 401,
                           .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
                           .body = R"({"error":"authorization required"})"};
  // `requests` counts the reads up to the one that ends the run: 1 when the repository's answer is
  // an error, 2 when the listing does not fit the settings.
  const struct {
    const char* name;
    Env settings;
    Replies server;
    std::string out;
    std::size_t requests;
  } cases[] = {
      {"repository missing",
       {{"PLUGIN_REPO", "other"}},
       {},
       R"(Get ")" + url("/api/repos/other") +
           R"(": 404 Not Found: {"error":"local repo with name other not found"})",
       1},
      {"credentials refused",
       {},
       Replies().on("GET /api/repos/main", {unauthorized}),
       repos +
           R"(check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 Unauthorized: {"error":"authorization required"})",
       1},
      {"publication missing",
       {},
       listing(Json::array({jammy, publication("", "debian", "focal")})),
       publish + "no publication s3:main:ubuntu/focal on the server; it has "
                 "s3:main:ubuntu/jammy, debian/focal",
       2},
      {"no publication at all",
       {},
       listing(Json::array()),
       publish + "no publication s3:main:ubuntu/focal on the server; it has none",
       2},
      {"another source",
       {},
       listing(
           Json::array({publication("s3:main", "ubuntu", "focal", "local", {"other", "third"})})),
       publish + R"(publication s3:main:ubuntu/focal publishes "other", "third", not "main")",
       2},
      {"snapshots",
       {},
       listing(Json::array({publication("s3:main", "ubuntu", "focal", "snapshot")})),
       publish + R"(publication s3:main:ubuntu/focal is of source kind "snapshot", not "local")",
       2},
      {"the stand-in's own publication elsewhere",
       {},
       {},
       publish + "no publication s3:main:ubuntu/focal on the server; it has "
                 "s3:main:debian/stable",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.server);
    Env settings = c.settings;
    // insert leaves keys that are already there, so the row with PLUGIN_REPO "other" keeps it
    // while the rest get "main". It also makes sure that settings.at() below finds the key.
    settings.insert(
        {{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "ubuntu"}, {"PLUGIN_DISTRO", "focal"}});
    const std::size_t before = requestLines().size();
    const ProcessResult result = dryRun(settings);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, 1);
    const std::vector<std::string> reads = lines::dryRunReads(settings.at("PLUGIN_REPO"));
    // Expects the first `requests` of the two reads, so a row may not ask for more than 2. With 1
    // and the repository "other" that leaves GET /api/repos/other alone, which proves that the
    // listing was not read after the failure.
    EXPECT_EQ(
        requestLines(before),
        std::vector<std::string>(reads.begin(), reads.begin() + static_cast<long>(c.requests)));
  }
}

TEST_F(DryRunTest, SendsNothingForAPackageItCannotRead) {
  namespace fs = std::filesystem;
  // A directory under the package's name still looks like a package by its name but cannot be read
  // as a file.
  fs::remove(run_.dir() / "hello_1.0-1_amd64.deb");
  fs::create_directory(run_.dir() / "hello_1.0-1_amd64.deb");
  const ProcessResult result = dryRun();
  EXPECT_EQ(result.out, "read hello_1.0-1_amd64.deb: is a directory");
  EXPECT_EQ(result.exit_status, 1);
  // Counts connections and not request lines, so even a connection that carried no request would
  // fail the test: the package has to be read before the server is contacted.
  EXPECT_EQ(server_.connections(), 0);
}

}  // namespace
}  // namespace e2e
