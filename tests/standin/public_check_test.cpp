// The program's check of the public tree (PLUGIN_PUBLIC_URL) against the stand-in's tree over
// plain HTTP: what apt asks the tree for, a tree that lags like a CDN, runs at once whose
// publishes fail, and the dry run's look at the tree as it is.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/expected_run.h"
#include "e2e/run_fixture.h"
#include "standin/direct_request.h"
#include "standin/published_tree.h"
#include "standin/runs_at_once.h"
#include "standin/standin_process.h"

namespace standin_test {
namespace {

namespace fs = std::filesystem;
using e2e::Env;
using e2e::ProcessResult;
using e2e::PublishRun;

// A stand-in that takes only these credentials, so that every request of the server's carries
// them, followed by `more`.
std::vector<std::string> expectingCredentials(const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--user", "ci", "--password", "a long password"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The settings of a run that publishes to the stand-in's debian/stable, checks it, and reads its
// public tree with `key` as PLUGIN_SIGNING_KEY; `changes` in place of some.
Env checkedRun(const StandinProcess& standin, const std::string& key, Env changes = {}) {
  for (const auto& [name, value] : Env{{"PLUGIN_REPO", "main"},
                                       {"PLUGIN_FOLDER", "debian"},
                                       {"PLUGIN_DISTRO", "stable"},
                                       {"PLUGIN_APT_USERNAME", "ci"},
                                       {"PLUGIN_APT_PASSWORD", "a long password"},
                                       {"PLUGIN_VERIFY", "true"},
                                       {"PLUGIN_PUBLIC_URL", standin.publicUrl("/debian")},
                                       {"PLUGIN_SIGNING_KEY", key}}) {
    changes.emplace(name, value);
  }
  return standin.env(changes);
}

std::string armouredKey(const StandinProcess& standin) {
  return (standin.dir() / "signing-key.asc").string();
}

// The lines of the stand-in's log that its public tree wrote, without "public ".
std::vector<std::string> publicLines(const std::vector<std::string>& lines) {
  std::vector<std::string> tree;
  for (const std::string& line : lines) {
    if (line.starts_with("public ")) tree.push_back(line.substr(7));
  }
  return tree;
}

const std::string kInRelease = "GET /debian/dists/stable/InRelease HTTP/1.1 -> 200";
// apt takes the compressed index when Release lists one.
const std::string kPackages =
    "GET /debian/dists/stable/main/binary-amd64/Packages.gz HTTP/1.1 -> 200";
const std::string kPoolFile = "GET /debian/pool/main/h/hello/hello_1.0-1_amd64.deb HTTP/1.1 -> 200";

// Publishes the stand-in's publication as it is, with no run, and waits until its public tree
// shows the publish (after --public-lag), reading its InRelease until it is there; gives up after
// a minute. `reads` is set to the reads made, which the log's public lines begin with.
void publishEmptyTree(const StandinProcess& standin, size_t& reads) {
  ASSERT_EQ(send({"PUT",
                  standin.url("/api/publish/s3:main:debian/stable"),
                  {"Authorization: Basic Y2k6YSBsb25nIHBhc3N3b3Jk"},  // ci, a long password
                  R"({"Architectures":["amd64"]})"},
                 standin.caFile())
                .status,
            200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (reads = 1;
       send({.url = standin.publicUrl("/debian/dists/stable/InRelease")}, "").status != 200;
       ++reads) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(StandinPublicCheck, ASoundTreePassesWithTheKeyInEachFormAndGetsNothingSecret) {
  const struct {
    const char* name;
    // The key as PLUGIN_SIGNING_KEY gives it, from the stand-in's directory.
    std::string (*key)(const StandinProcess&);
  } cases[] = {
      {"the armoured key's file", armouredKey},
      {"the binary key's file",
       [](const StandinProcess& standin) { return (standin.dir() / "signing-key.gpg").string(); }},
      {"the armoured key itself",
       [](const StandinProcess& standin) { return fileBytes(armouredKey(standin)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProcess standin(expectingCredentials());
    PublishRun run(e2e::Program::ShortWaits);
    run.addPackage();
    const ProcessResult result = run.publish(checkedRun(standin, c.key(standin)));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    // Whole lines: no request to the tree carried an Authorization field (every request of the
    // server's had to) or a Cookie, which the stand-in would name after "; carries".
    EXPECT_EQ(publicLines(standin.stop(SIGTERM).lines),
              (std::vector<std::string>{kInRelease, kPackages, kPoolFile}));
  }
}

TEST(StandinPublicCheck, ALaggingTreePassesOnceItShowsThePackageAndFailsAfterTheWait) {
  const struct {
    const char* name;
    Env changes;
    std::string out;  // "{url}" the public tree's
    long looks;       // at the tree, at least
  } cases[] = {
      // The program's clock runs twenty times faster: ten minutes are half a minute, in which
      // the run looks until the lag has passed.
      {"a wait longer than the lag", {}, "", 2},
      // Two seconds are a tenth of one, which one look of a loaded machine may take whole.
      {"a wait shorter than the lag",
       {{"PLUGIN_PUBLIC_WAIT", "2s"}},
       "public tree at {url}: hello 1.0-1 amd64 not listed after 2 s",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProcess standin(expectingCredentials({"--public-lag", "6"}));
    size_t test_reads = 0;
    ASSERT_NO_FATAL_FAILURE(publishEmptyTree(standin, test_reads));
    PublishRun run(e2e::Program::ShortWaits);
    run.addPackage();
    const ProcessResult result = run.publish(checkedRun(standin, armouredKey(standin), c.changes));
    const std::string url = standin.publicUrl("/debian");
    EXPECT_EQ(result.out, std::regex_replace(c.out, std::regex("\\{url\\}"), url));
    EXPECT_EQ(result.exit_status, c.out.empty() ? 0 : 1);
    // The tree was read again while it showed the publish before the run's: InRelease each time
    // (the empty index of that publish apt takes from Release alone), and the index and the pool
    // file once it listed the package.
    std::vector<std::string> lines = publicLines(standin.stop(SIGTERM).lines);
    ASSERT_GE(lines.size(), test_reads + static_cast<size_t>(c.looks));
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(test_reads));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kPoolFile), c.out.empty() ? 1 : 0);
    EXPECT_GE(std::count(lines.begin(), lines.end(), kInRelease), c.looks);
    for (const std::string& line : lines) {
      EXPECT_TRUE(line == kInRelease || line == kPackages || line == kPoolFile) << line;
    }
  }
}

TEST(StandinPublicCheck, EachArchitectureIsCheckedAloneAndAnAllPackageUnderEach) {
  StandinProcess standin(expectingCredentials());
  PublishRun run(e2e::Program::ShortWaits);
  run.addPackage();
  e2e::writeFile(run.dir() / "tool_1.0_arm64.deb", "an arm64 build");
  e2e::writeFile(run.dir() / "doc_1.0_all.deb", "documentation");
  const ProcessResult result =
      run.publish(checkedRun(standin, armouredKey(standin), {{"PLUGIN_PACKAGES", "*.deb"}}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  // One update and download for amd64, then one for arm64: the package of "all" in each.
  const std::string at = "GET /debian/dists/stable/";
  const std::string pool = "GET /debian/pool/main/";
  const std::string ok = " HTTP/1.1 -> 200";
  EXPECT_EQ(publicLines(standin.stop(SIGTERM).lines),
            (std::vector<std::string>{
                kInRelease, at + "main/binary-amd64/Packages.gz" + ok,
                pool + "d/doc/doc_1.0_all.deb" + ok, pool + "h/hello/hello_1.0-1_amd64.deb" + ok,
                kInRelease, at + "main/binary-arm64/Packages.gz" + ok,
                pool + "d/doc/doc_1.0_all.deb" + ok, pool + "t/tool/tool_1.0_arm64.deb" + ok}));
}

TEST(StandinPublicCheck, RunsAtOnceWhosePublishesFailAreCarriedByAnothersPublish) {
  // Each publish takes a while and fails when another one comes in meanwhile.
  StandinProcess standin(expectingCredentials({"--publish-time", "30", "--busy-publish-fails"}));
  const Env env = checkedRun(standin, armouredKey(standin), {{"PLUGIN_DEBUG", "true"}});
  const RunsAtOnce done = publishAtOnce(16, env, "tool-", e2e::Program::ShortWaits);
  int carried = 0;
  for (const ProcessResult& result : done.results) {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    carried += result.err.find(
                   "\npublic tree lists every package already: the failed publish is "
                   "not repeated\n") != std::string::npos;
  }
  // Sixteen publishes at once cannot all pass: a run whose publish failed after another's had
  // carried its package to the tree is done without one.
  EXPECT_GE(carried, 1);
  EXPECT_EQ(publishedPackages(standin.dir()),
            std::set<std::string>(done.refs.begin(), done.refs.end()));
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
}

TEST(StandinPublicCheck, TheDryRunAsksAptAboutThePublishedTreeWithTheKey) {
  StandinProcess standin(expectingCredentials());
  StandinProcess other;
  PublishRun run(e2e::Program::ShortWaits);
  run.addPackage();
  const std::string url = standin.publicUrl("/debian");
  const auto dryRun = [&](const std::string& key) {
    return run.publish(checkedRun(standin, key, {{"PLUGIN_DRY_RUN", "true"}}));
  };
  // Before any publish the stand-in has no tree.
  const ProcessResult before = dryRun(armouredKey(standin));
  EXPECT_EQ(before.out, "public tree at " + url +
                            ": apt finds no tree there: check PLUGIN_PUBLIC_URL; apt: \"E: The "
                            "repository '" +
                            url + " stable Release' does not have a Release file.\"");
  EXPECT_EQ(before.exit_status, 1);
  ASSERT_EQ(run.publish(checkedRun(standin, armouredKey(standin))).exit_status, 0);

  // The stand-in's own key: apt lists the package that the run published.
  const ProcessResult own = dryRun(armouredKey(standin));
  EXPECT_EQ(own.out,
            e2e::dryRunPlan({.server = standin.url(""),
                             .after = {"public tree " + url +
                                       ", signed by the key in PLUGIN_SIGNING_KEY, lists hello "
                                       "1.0-1 amd64"}}));
  EXPECT_EQ(own.exit_status, 0);
  // Another stand-in's key: apt names the key that signed the tree.
  const ProcessResult wrong = dryRun(armouredKey(other));
  const std::string not_signed =
      "public tree at " + url +
      ": the tree is not signed by the key in PLUGIN_SIGNING_KEY: check PLUGIN_SIGNING_KEY; apt: "
      "\"W: GPG error: " +
      url +
      " stable InRelease: The following signatures couldn't be verified because the public key "
      "is not available: NO_PUBKEY ";
  EXPECT_EQ(wrong.out.substr(0, not_signed.size()), not_signed);
  EXPECT_EQ(wrong.exit_status, 1);
  // The dry run before the publish, the run's look after it, then the dry runs': the tree, its
  // index and the package, with nothing secret.
  const std::string release_404 = "GET /debian/dists/stable/Release HTTP/1.1 -> 404";
  EXPECT_EQ(publicLines(standin.stop(SIGTERM).lines),
            (std::vector<std::string>{"GET /debian/dists/stable/InRelease HTTP/1.1 -> 404",
                                      release_404, kInRelease, kPackages, kPoolFile, kInRelease,
                                      kPackages, kPoolFile, kInRelease}));
}

}  // namespace
}  // namespace standin_test
