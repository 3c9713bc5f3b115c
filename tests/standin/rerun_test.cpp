// The stand-in as a real server treats a pipeline's re-run and a publication on another storage:
// a rebuilt package of the same version is refused unless replaced, the publication's pool keeps
// the old file of a replaced package, and every storage is served.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e/run_fixture.h"
#include "standin/direct_request.h"
#include "standin/standin_process.h"

namespace standin_test {
namespace {

using e2e::Env;
using e2e::ProcessResult;
using e2e::PublishRun;

const char* const kPackage = "hello_1.0-1_amd64.deb";

// The settings of a run against `standin`'s publication debian/stable, with `changes`.
Env settings(const StandinProcess& standin, Env changes = {}) {
  for (const auto& [name, value] :
       Env{{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}}) {
    changes.emplace(name, value);
  }
  return standin.env(changes);
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

const std::string kConflict =
    "/api/repos/main/file/hello-1.0-1\": the repository already holds hello_1.0-1_amd64 with "
    "other content: raise the version, or set PLUGIN_REPLACE=true to replace it";
const std::string kPoolConflict =
    "/api/publish/s3:main:debian/stable\": the publication's pool holds another file named "
    "hello_1.0-1_amd64.deb (a package of the same version was replaced): publish once with "
    "PLUGIN_REPLACE=true";

TEST(StandinRerun, RefusesARebuiltPackageOfTheSameVersionUnlessToldToReplaceIt) {
  StandinProcess standin;
  PublishRun run;
  const struct {
    const char* name;
    const char* bytes;  // of the package file; the stand-in names it after its file name
    const char* replace;
    std::string out;  // after `Put "URL` or `Post "URL`; "" for a success
  } steps[] = {
      {"the first build", "first build", "", ""},
      {"the same bytes again", "first build", "", ""},
      {"a rebuild", "second build", "", "Post \"" + standin.url(kConflict)},
      {"the rebuild replacing", "second build", "true", ""},
      {"the rebuild again", "second build", "", ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    e2e::writeFile(run.dir() / kPackage, step.bytes);
    const ProcessResult result = run.publish(
        settings(standin, {{"PLUGIN_REPLACE", step.replace}, {"PLUGIN_VERIFY", "true"}}));
    EXPECT_EQ(result.out, step.out);
    EXPECT_EQ(result.exit_status, step.out.empty() ? 0 : 1);
    const std::string held = step.out.empty() ? step.bytes : "first build";
    EXPECT_EQ(fileBytes(standin.dir() / "pool" / kPackage), held);
    // A refused add leaves its upload directory, as a real server does, and the run that checks
    // removes it; an add that passed took its files.
    EXPECT_FALSE(std::filesystem::exists(standin.dir() / "upload/hello-1.0-1"));
  }
  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  const std::string replace = "POST /api/repos/main/file/hello-1.0-1?forceReplace=1 HTTP/2 -> 200";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), replace), 1);
  const std::string removal = "DELETE /api/files/hello-1.0-1 HTTP/2 -> 200";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), removal), 1);
}

TEST(StandinRerun, AnswersTheAddsOfARebuildAsARealServerDoes) {
  StandinProcess standin;
  PublishRun run;
  e2e::writeFile(run.dir() / kPackage, "first build");
  ASSERT_EQ(run.publish(settings(standin)).out, "");
  e2e::writeFile(run.dir() / kPackage, "second build");
  ASSERT_EQ(run.publish(settings(standin)).out, "Post \"" + standin.url(kConflict));
  // The refused add left the upload directory; the same add again, then one that replaces.
  const std::string upload = (standin.dir() / "upload/hello-1.0-1" / kPackage).string();
  const struct {
    const char* query;
    std::string answer;
  } adds[] = {
      {"", R"({"FailedFiles":[")" + upload +
               R"("],"Report":{"Added":[],"Removed":[],"Warnings":["Unable to add package to repo )"
               R"(hello_1.0-1_amd64: conflict in package hello_1.0-1_amd64"]}})"},
      {"?forceReplace=1",
       R"({"FailedFiles":[],"Report":{"Added":["hello_1.0-1_amd64 added"],"Removed":[)"
       R"("hello_1.0-1_amd64 removed due to conflict with package being added"],"Warnings":[]}})"},
  };
  for (const auto& add : adds) {
    SCOPED_TRACE(add.query);
    const DirectAnswer answer =
        send({.method = "POST",
              .url = standin.url(std::string("/api/repos/main/file/hello-1.0-1") + add.query)},
             standin.caFile());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, add.answer);
  }
  EXPECT_EQ(fileBytes(standin.dir() / "pool" / kPackage), "second build");
  EXPECT_FALSE(std::filesystem::exists(standin.dir() / "upload/hello-1.0-1"));
}

TEST(StandinRerun, KeepsAReplacedPackagesOldFileInThePoolUntilAPublishOverwritesIt) {
  // The run that replaces fails at its publish (the stand-in's sixth request), which leaves the
  // old file in the publication's pool, as a real server's store keeps it.
  StandinProcess standin({"--fail", "6:503"});
  PublishRun run;
  const struct {
    const char* name;
    const char* bytes;
    const char* replace;
    std::string out;
  } steps[] = {
      {"the first build", "first build", "", ""},
      {"the rebuild replacing, whose publish fails", "second build", "true",
       "Put \"" + standin.url("/api/publish/s3:main:debian/stable") +
           "\": 503 Service Unavailable: {\"error\":\"request 6 answered with 503 as asked\"}"},
      {"another pipeline's run of the rebuild", "second build", "",
       "Put \"" + standin.url(kPoolConflict)},
      {"the rebuild replacing", "second build", "true", ""},
      {"a later run", "second build", "", ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    e2e::writeFile(run.dir() / kPackage, step.bytes);
    const ProcessResult result = run.publish(settings(standin, {{"PLUGIN_REPLACE", step.replace}}));
    EXPECT_EQ(result.out, step.out);
    EXPECT_EQ(result.exit_status, step.out.empty() ? 0 : 1);
  }
  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[8].substr(0, lines[8].find(" {")),
            "PUT /api/publish/s3:main:debian/stable HTTP/2 -> 500");
  EXPECT_NE(lines[11].find(R"({"Architectures":["amd64"],"ForceOverwrite":true,"Passphrase":)"),
            std::string::npos)
      << lines[11];
}

TEST(StandinRerun, ServesThePublicationOnEveryStorage) {
  const struct {
    const char* storage;
    const char* folder;
    const char* publication;
  } cases[] = {
      {"local", "debian", "debian/stable"},
      {"local", "", ":./stable"},
      {"filesystem:site", "a/b_c", "filesystem:site:a_b__c/stable"},
      {"s3:bucket", "", "s3:bucket:./stable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.storage) + " / " + c.folder);
    StandinProcess standin({"--storage", c.storage, "--folder", c.folder});
    PublishRun run;
    run.addPackage();
    const Env env = settings(standin, {{"PLUGIN_STORAGE", c.storage}, {"PLUGIN_FOLDER", c.folder}});
    Env dry_run = env;
    dry_run["PLUGIN_DRY_RUN"] = "true";
    const ProcessResult plan = run.publish(dry_run);
    EXPECT_TRUE(plan.out.ends_with("  publication " + std::string(c.publication) + "\n"))
        << plan.out;
    EXPECT_EQ(plan.exit_status, 0);
    Env verify = env;
    verify["PLUGIN_VERIFY"] = "true";
    const ProcessResult result = run.publish(verify);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    // The default storage's publication is another one, which the stand-in does not know.
    const ProcessResult elsewhere = run.publish(settings(standin, {{"PLUGIN_FOLDER", c.folder}}));
    EXPECT_EQ(elsewhere.out,
              "the package was added to the repository but not published (--dry-run or "
              "PLUGIN_VERIFY=true checks the publication first): Put \"" +
                  standin.url(std::string("/api/publish/s3:main:") + c.folder + "/stable") +
                  "\": 404 Not Found: {\"error\":\"unable to update: published "
                  "repository s3:main:" +
                  c.folder + "/stable not found\"}");
  }
}

}  // namespace
}  // namespace standin_test
