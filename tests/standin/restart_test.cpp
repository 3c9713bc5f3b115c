// Runs that meet a server going away and coming back: with PLUGIN_VERIFY=true each request that
// meets it (a proxy's 502, a refused connection, one closed before its answer) is made again
// within the repair's budget and the run ends green; without, the run ends at the first failure.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e/run_fixture.h"
#include "standin/published_tree.h"
#include "standin/runs_at_once.h"
#include "standin/standin_process.h"

namespace standin_test {
namespace {

using e2e::Env;
using e2e::ProcessResult;
using e2e::PublishRun;

// The settings of a run against `standin`'s publication debian/stable, with `changes`.
Env settings(const StandinProcess& standin, Env changes = {}) {
  for (const auto& [name, value] : Env{{"PLUGIN_REPO", "main"},
                                       {"PLUGIN_FOLDER", "debian"},
                                       {"PLUGIN_DISTRO", "stable"},
                                       {"PLUGIN_APT_USERNAME", "ci"},
                                       {"PLUGIN_APT_PASSWORD", "a long password"}}) {
    changes.emplace(name, value);
  }
  return standin.env(changes);
}

// Whether the stand-in's log holds `line`.
bool logged(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(StandinRestart, RunsWithTheCheckRideOverItAtEveryRequestAndRunsWithoutEndAtIt) {
  const struct {
    const char* name;
    std::vector<std::string> flags;
    const char* verify;
    const char* async;
    std::string out;  // after `Post "URL`; "" for a success
  } cases[] = {
      {"a proxy's 502 at the read of the repository", {"--fail", "1:502"}, "true", "", ""},
      {"a proxy's 503 at the publish", {"--fail", "5:503"}, "true", "", ""},
      {"gone at the read of the publications", {"--restart-after", "1"}, "true", "", ""},
      {"gone at the upload", {"--restart-after", "2"}, "true", "", ""},
      {"gone at the add, done", {"--restart-after", "3"}, "true", "", ""},
      {"gone at the publish, done", {"--restart-after", "4"}, "true", "", ""},
      {"gone at the check", {"--restart-after", "5"}, "true", "", ""},
      {"gone at the second look", {"--restart-after", "6"}, "true", "", ""},
      {"gone at the add's task", {"--restart-after", "4"}, "true", "true", ""},
      {"gone at a later task request", {"--restart-after", "7"}, "true", "true", ""},
      {"gone at the add, without the check",
       {"--restart-after", "1"},
       "",
       "",
       "/api/repos/main/file/hello-1.0-1\": connection closed before a response arrived"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProcess standin(c.flags);
    PublishRun run(e2e::Program::ShortWaits);
    run.addPackage();
    const ProcessResult result =
        run.publish(settings(standin, {{"PLUGIN_VERIFY", c.verify}, {"PLUGIN_ASYNC", c.async}}));
    const bool green = c.out.empty();
    EXPECT_EQ(result.out, green ? "" : "Post \"" + standin.url(c.out));
    EXPECT_EQ(result.exit_status, green ? 0 : 1);
    EXPECT_EQ(publishedPackages(standin.dir()),
              green ? std::set<std::string>{"hello_1.0-1_amd64"} : std::set<std::string>{});
    const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
    if (c.flags.front() == "--restart-after") {
      EXPECT_TRUE(logged(lines, "going away after " + c.flags.back() + " requests"));
      // A run that ends at the failure ends before the server is back.
      EXPECT_EQ(logged(lines, "listening again on " + standin.url("")), green);
    }
  }
}

TEST(StandinRestart, SixteenRunsAtOnceWithTheCheckRideOverItAllGreen) {
  StandinProcess standin({"--restart-after", "40", "--publish-time", "30"});
  const RunsAtOnce done = publishAtOnce(16,
                                        settings(standin, {{"PLUGIN_VERIFY", "true"},
                                                           {"PLUGIN_GPG_PASSWORD", "a passphrase"},
                                                           {"PLUGIN_DEBUG", "true"}}),
                                        "restart-", e2e::Program::ShortWaits);
  for (std::size_t i = 0; i < done.results.size(); ++i) {
    SCOPED_TRACE(done.refs[i]);
    // The request log tells which request met the restart, and how the run decided.
    EXPECT_EQ(done.results[i].out, "") << done.results[i].err;
    EXPECT_EQ(done.results[i].exit_status, 0);
  }
  EXPECT_EQ(publishedPackages(standin.dir()),
            std::set<std::string>(done.refs.begin(), done.refs.end()));
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  EXPECT_TRUE(logged(lines, "going away after 40 requests"));
  EXPECT_TRUE(logged(lines, "listening again on " + standin.url("")));
}

}  // namespace
}  // namespace standin_test
