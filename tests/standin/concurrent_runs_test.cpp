// Runs with PLUGIN_VERIFY=true at once against one stand-in whose publishes fail while another
// one is in progress: every run ends green, every package is published, and the tree verifies.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_fixture.h"
#include "standin/direct_request.h"
#include "standin/published_tree.h"
#include "standin/runs_at_once.h"
#include "standin/standin_process.h"

namespace standin_test {
namespace {

using e2e::ProcessResult;
using e2e::PublishRun;

// The stand-in as many pipelines meet it: a publish takes a while, fails when another one comes
// in meanwhile, and the first adds lose their packages.
const std::vector<std::string> kCrowdedServer = {"--publish-time", "30", "--busy-publish-fails",
                                                 "--lose-added=3"};

// Starts `count` runs at once, each publishing a package of its own named after `burst`, and
// waits for all of them; returns the NAME_VERSION_ARCH of each package.
std::vector<std::string> publishAtOnce(const StandinProcess& standin, int count,
                                       const std::string& burst) {
  const e2e::Env env = standin.env({{"PLUGIN_REPO", "main"},
                                    {"PLUGIN_FOLDER", "debian"},
                                    {"PLUGIN_DISTRO", "stable"},
                                    {"PLUGIN_VERIFY", "true"},
                                    {"PLUGIN_APT_USERNAME", "ci"},
                                    {"PLUGIN_APT_PASSWORD", "a long password"},
                                    {"PLUGIN_GPG_PASSWORD", "a long passphrase"}});
  const RunsAtOnce done =
      standin_test::publishAtOnce(count, env, "tool-" + burst + "-", e2e::Program::ShortWaits);
  const std::vector<std::string>& refs = done.refs;
  const std::vector<ProcessResult>& results = done.results;
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(refs[i]);
    EXPECT_EQ(results[i].out, "");
    EXPECT_EQ(results[i].exit_status, 0);
  }
  return refs;
}

TEST(StandinAtOnce, EveryRunEndsGreenWithItsPackagePublishedAndTheTreeVerifies) {
  const struct {
    int runs;
    int bursts;
    // Sixteen publishes at once cannot all miss each other: the runs had to repair.
    int least_failed_publishes;
  } cases[] = {{1, 1, 0}, {4, 1, 0}, {16, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.runs) + " runs at once, " + std::to_string(c.bursts) +
                 " times in a row");
    StandinProcess standin(kCrowdedServer);
    std::set<std::string> expected;
    for (int burst = 0; burst < c.bursts; ++burst) {
      for (const std::string& ref : publishAtOnce(standin, c.runs, std::to_string(burst))) {
        expected.insert(ref);
      }
      EXPECT_EQ(publishedPackages(standin.dir()), expected);
      EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
    }
    int failed_publishes = 0;
    for (const std::string& line : standin.stop(SIGTERM).lines) {
      failed_publishes += line.starts_with("PUT ") && line.find(" -> 500 ") != std::string::npos;
    }
    EXPECT_GE(failed_publishes, c.least_failed_publishes);
  }
}

TEST(StandinAtOnce, FailsAPublishThatMeetsAnotherAndLeavesWhatItWroteUntilTheNextOnePasses) {
  // Each step takes half a second; the second publish comes in midway through the first one's
  // second step, after its Packages and before its Release.
  StandinProcess standin({"--publish-time", "1500", "--busy-publish-fails"});
  const std::string ca = standin.caFile();
  const auto publish = [&standin, &ca] {
    return send({"PUT",
                 standin.url("/api/publish/s3:main:debian/stable"),
                 {},
                 R"({"Architectures":["amd64"]})"},
                ca);
  };
  ASSERT_EQ(publish().status, 200);
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
  EXPECT_EQ(publishedPackages(standin.dir()), std::set<std::string>{});

  const std::string form =
      "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"tool_1.0_all.deb\"\r\n\r\nnot an archive\r\n--b0undary--\r\n";
  ASSERT_EQ(send({"POST",
                  standin.url("/api/files/tool-1.0"),
                  {"Content-Type: multipart/form-data; boundary=b0undary"},
                  form},
                 ca)
                .status,
            200);
  ASSERT_EQ(send({"POST", standin.url("/api/repos/main/file/tool-1.0")}, ca).status, 200);

  DirectAnswer first, second;
  std::thread first_thread([&] { first = publish(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(750));
  std::thread second_thread([&] { second = publish(); });
  first_thread.join();
  EXPECT_EQ(first.status, 500);
  EXPECT_EQ(first.body, R"({"error":"unable to update: unable to rename: another publish of this )"
                        R"(publication is in progress"})");
  // The first one wrote the new Packages and stopped: the Release no longer matches it.
  const std::vector<std::string> faults = treeFaults(standin.dir());
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_TRUE(faults[0].starts_with("Release does not hold the hash of Packages")) << faults[0];

  second_thread.join();
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
  EXPECT_EQ(publishedPackages(standin.dir()), std::set<std::string>{"tool_1.0_all"});
}

}  // namespace
}  // namespace standin_test
