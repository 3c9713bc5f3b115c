// The stand-in as a real server answers a run with PLUGIN_KEEP: the listing of one package's
// versions by name and architecture, the delete of references and the 404 for a missing one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "e2e/run_fixture.h"
#include "standin/direct_request.h"
#include "standin/published_tree.h"
#include "standin/standin_process.h"

namespace standin_test {
namespace {

using e2e::Env;
using e2e::ProcessResult;
using e2e::PublishRun;

constexpr const char* kListPath =
    "/api/repos/main/packages?q=Name%20(hello)%2C%20%24Architecture%20(amd64)";

Env settings(const StandinProcess& standin, Env changes = {}) {
  for (const auto& [name, value] :
       Env{{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}}) {
    changes.emplace(name, value);
  }
  return standin.env(changes);
}

// The versions of hello amd64 that the stand-in lists, in byte order.
std::vector<std::string> listedVersions(const StandinProcess& standin) {
  const DirectAnswer answer = send({.url = standin.url(kListPath)}, standin.caFile());
  EXPECT_EQ(answer.status, 200);
  std::vector<std::string> versions;
  for (const auto& ref : nlohmann::json::parse(answer.body)) {
    const std::string text = ref.get<std::string>();
    const std::size_t name_end = text.find(' ', text.find(' ') + 1);
    versions.push_back(text.substr(name_end + 1, text.rfind(' ') - name_end - 1));
  }
  std::sort(versions.begin(), versions.end());
  return versions;
}

// The stand-in's answer to a delete of `refs` from the repository main.
DirectAnswer deleteRefs(const StandinProcess& standin, const std::vector<std::string>& refs) {
  return send({.method = "DELETE",
               .url = standin.url("/api/repos/main/packages"),
               .headers = {"Content-Type: application/json"},
               .body = nlohmann::json{{"PackageRefs", refs}}.dump()},
              standin.caFile());
}

// Publishes a package file named hello_VERSION_amd64.deb, alone in the run's directory; the
// stand-in names a package after its file when the bytes are no package.
ProcessResult publishVersion(const StandinProcess& standin, PublishRun& run,
                             const std::string& file_version, Env changes = {}) {
  for (const auto& entry : std::filesystem::directory_iterator(run.dir())) {
    std::filesystem::remove(entry.path());
  }
  e2e::writeFile(run.dir() / ("hello_" + file_version + "_amd64.deb"), "build " + file_version);
  return run.publish(settings(standin, std::move(changes)));
}

TEST(StandinKeep, KeepsTheNewestVersionsOfAPackageAndTheOneAdded) {
  StandinProcess standin;
  PublishRun run;
  for (const char* version : {"1.0~rc1", "1.0", "1.0.1", "1.0-1"}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(publishVersion(standin, run, version).out, "");
  }
  // Another package and another architecture, which no pruning of hello amd64 touches.
  e2e::writeFile(run.dir() / "hello_0.1_i386.deb", "build 0.1 i386");
  ASSERT_EQ(run.publish(settings(standin, {{"PLUGIN_PACKAGES", "hello_0.1_i386.deb"}})).out, "");
  EXPECT_EQ(listedVersions(standin),
            (std::vector<std::string>{"1.0", "1.0-1", "1.0.1", "1.0~rc1"}));

  const ProcessResult kept =
      publishVersion(standin, run, "0.5", {{"PLUGIN_KEEP", "2"}, {"PLUGIN_VERIFY", "true"}});
  EXPECT_EQ(kept.out, "");
  EXPECT_EQ(kept.exit_status, 0);
  // 0.5 is the one added, and stays; the two newest are 1.0.1 and 1.0-1.
  EXPECT_EQ(listedVersions(standin), (std::vector<std::string>{"0.5", "1.0-1", "1.0.1"}));
  // The one publish after the removal lists exactly the kept versions, and the tree verifies.
  EXPECT_EQ(publishedPackages(standin.dir()),
            (std::set<std::string>{"hello_0.5_amd64", "hello_1.0-1_amd64", "hello_1.0.1_amd64"}));
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
  const DirectAnswer i386 = send(
      {.url =
           standin.url("/api/repos/main/packages?q=Name%20(hello)%2C%20%24Architecture%20(i386)")},
      standin.caFile());
  const auto i386_refs = nlohmann::json::parse(i386.body);
  ASSERT_EQ(i386_refs.size(), 1u);
  EXPECT_TRUE(i386_refs[0].get<std::string>().starts_with("Pi386 hello 0.1 "));

  // The last run's requests, from its add on: the listing, the one delete naming what it
  // removed, the publish and the check.
  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  const auto add =
      std::find(lines.begin(), lines.end(), "POST /api/repos/main/file/hello-0.5 HTTP/2 -> 200");
  ASSERT_GE(lines.end() - add, 5);
  EXPECT_EQ(add[1], std::string("GET ") + kListPath + " HTTP/2 -> 200");
  const std::string removal = add[2];
  EXPECT_TRUE(removal.starts_with(
      R"(DELETE /api/repos/main/packages HTTP/2 -> 200 {"PackageRefs":["Pamd64 hello 1.0 )"))
      << removal;
  EXPECT_NE(removal.find(R"(","Pamd64 hello 1.0~rc1 )"), std::string::npos) << removal;
  EXPECT_TRUE(add[3].starts_with("PUT /api/publish/s3:main:debian/stable HTTP/2 -> 200")) << add[3];
  EXPECT_EQ(add[4], "GET /api/repos/main/packages?q=hello_0.5_amd64 HTTP/2 -> 200");
}

TEST(StandinKeep, AnswersADeleteOfAMissingReferenceWith404AndRemovesNone) {
  StandinProcess standin;
  PublishRun run;
  ASSERT_EQ(publishVersion(standin, run, "1.0").out, "");
  const DirectAnswer listed = send({.url = standin.url(kListPath)}, standin.caFile());
  const std::string held = nlohmann::json::parse(listed.body)[0].get<std::string>();
  const std::string missing = "Pamd64 hello 0.9 681ae7fa7d90f860";
  const DirectAnswer gone = deleteRefs(standin, {held, missing});
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, R"({"error":"packages )" + missing + R"(: key not found"})");
  EXPECT_EQ(listedVersions(standin), std::vector<std::string>{"1.0"});

  const DirectAnswer removed = deleteRefs(standin, {held});
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(nlohmann::json::parse(removed.body)["Name"], "main");
  EXPECT_TRUE(listedVersions(standin).empty());
}

TEST(StandinKeep, KeepsEveryVersionARunAddsAndPlansExactlyWhatItRemoves) {
  StandinProcess standin;
  PublishRun run;
  for (const char* version : {"1.3-1", "1.2-1"}) {
    ASSERT_EQ(publishVersion(standin, run, version).out, "");
  }
  std::filesystem::remove(run.dir() / "hello_1.2-1_amd64.deb");
  for (const char* version : {"1.4-1", "1.5-1"}) {
    e2e::writeFile(run.dir() / ("hello_" + std::string(version) + "_amd64.deb"),
                   std::string("build ") + version);
  }
  const Env both = {{"PLUGIN_PACKAGES", "hello_*.deb"}, {"PLUGIN_KEEP", "1"}};
  Env dry = both;
  dry.emplace("PLUGIN_DRY_RUN", "true");
  const ProcessResult planned = run.publish(settings(standin, dry));
  EXPECT_EQ(planned.exit_status, 0) << planned.out;
  EXPECT_TRUE(planned.out.ends_with("\n  would remove hello 1.3-1 amd64, hello 1.2-1 amd64\n"))
      << planned.out;
  EXPECT_EQ(listedVersions(standin), (std::vector<std::string>{"1.2-1", "1.3-1"}));

  Env verified = both;
  verified.emplace("PLUGIN_VERIFY", "true");
  const ProcessResult published = run.publish(settings(standin, verified));
  EXPECT_EQ(published.out, "");
  EXPECT_EQ(published.exit_status, 0);
  EXPECT_EQ(listedVersions(standin), (std::vector<std::string>{"1.4-1", "1.5-1"}));
  EXPECT_EQ(publishedPackages(standin.dir()),
            (std::set<std::string>{"hello_1.4-1_amd64", "hello_1.5-1_amd64"}));

  // One listing of hello amd64, and one delete that names each old version once.
  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  const auto add =
      std::find(lines.begin(), lines.end(), "POST /api/repos/main/file/hello-1.4-1 HTTP/2 -> 200");
  ASSERT_GE(lines.end() - add, 3);
  EXPECT_EQ(add[1], std::string("GET ") + kListPath + " HTTP/2 -> 200");
  const std::string& removal = add[2];
  ASSERT_TRUE(removal.starts_with(R"(DELETE /api/repos/main/packages HTTP/2 -> 200 )")) << removal;
  const nlohmann::json refs =
      nlohmann::json::parse(removal.substr(removal.find('{')))["PackageRefs"];
  ASSERT_EQ(refs.size(), 2u) << removal;
  EXPECT_TRUE(refs[0].get<std::string>().starts_with("Pamd64 hello 1.3-1 ")) << removal;
  EXPECT_TRUE(refs[1].get<std::string>().starts_with("Pamd64 hello 1.2-1 ")) << removal;
}

TEST(StandinKeep, RemovesAReferenceNamedTwiceInADeleteOnce) {
  StandinProcess standin;
  PublishRun run;
  ASSERT_EQ(publishVersion(standin, run, "0.9").out, "");
  ASSERT_EQ(publishVersion(standin, run, "1.0").out, "");
  const DirectAnswer listed = send({.url = standin.url(kListPath)}, standin.caFile());
  std::string old;
  for (const auto& ref : nlohmann::json::parse(listed.body)) {
    if (ref.get<std::string>().starts_with("Pamd64 hello 0.9 ")) old = ref.get<std::string>();
  }
  ASSERT_FALSE(old.empty()) << listed.body;
  const DirectAnswer removed = deleteRefs(standin, {old, old});
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(nlohmann::json::parse(removed.body)["Name"], "main");
  // The stand-in still answers, and only the named version went.
  EXPECT_EQ(listedVersions(standin), std::vector<std::string>{"1.0"});
  EXPECT_EQ(standin.stop(SIGTERM).exit_status, 0);
}

TEST(StandinKeep, EndsEveryRunGreenWhenSeveralPruneOnePackageAtOnce) {
  StandinProcess standin;
  PublishRun first;
  for (const char* version : {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6"}) {
    ASSERT_EQ(publishVersion(standin, first, version).out, "");
  }
  // Each run adds a version of its own and keeps one: every run lists the old ones, and most
  // find some of them gone by the time their delete arrives.
  const std::vector<std::string> versions = {"1.1", "1.2", "1.3", "1.4", "1.5", "1.6"};
  std::vector<std::unique_ptr<PublishRun>> runs;
  for (const std::string& version : versions) {
    runs.push_back(std::make_unique<PublishRun>());
    e2e::writeFile(runs.back()->dir() / ("hello_" + version + "_amd64.deb"), "build " + version);
  }
  const Env env = settings(standin, {{"PLUGIN_KEEP", "1"}});
  std::vector<ProcessResult> results(runs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = runs[i]->publish(env); });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(versions[i]);
    EXPECT_EQ(results[i].out, "");
    EXPECT_EQ(results[i].exit_status, 0);
  }
  // Every old version is gone; of the new ones, at least the newest stays.
  const std::vector<std::string> left = listedVersions(standin);
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.back(), "1.6");
  for (const std::string& version : left) EXPECT_TRUE(version.starts_with("1.")) << version;
}

}  // namespace
}  // namespace standin_test
