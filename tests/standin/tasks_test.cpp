// The stand-in's tasks: an add and a publish with ?_async=true answered at once and run one after
// another, a busy server's refusal, and a proxy that ends a slow synchronous publish with 504;
// and runs of deb-publish with PLUGIN_ASYNC against them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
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

using e2e::Env;
using e2e::ProcessResult;
using e2e::PublishRun;
using Json = nlohmann::json;

// The path and query of the stable distribution's publish. The tests add ?_async=true themselves
// for a task; without it the same PUT is answered synchronously. Tasks are named after the path
// without that query.
const std::string kPublishPath = "/api/publish/s3:main:debian/stable";
// The body that must come with a 409 when the server runs with --tasks-busy and a task is still at
// work.
const std::string kBusy = R"({"error":"Needed resources are used by other tasks."})";

// Builds the environment for a deb-publish run: emplace adds a default only where `changes` lacks
// that name, so a test's own value wins over main, debian or stable.
Env settings(const StandinProcess& standin, Env changes = {}) {
  for (const auto& [name, value] :
       Env{{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}}) {
    changes.emplace(name, value);
  }
  return standin.env(changes);
}

// Sends one request without extra headers, straight to the server and not through deb-publish, so
// a test can check the raw status and body.
DirectAnswer request(const StandinProcess& standin, const std::string& method,
                     const std::string& path, const std::string& body = "") {
  return send({method, standin.url(path), {}, body}, standin.caFile());
}

// Uploads a package file named `ref`.deb into the upload directory `dir`.
void upload(const StandinProcess& standin, const std::string& dir, const std::string& ref) {
  // The content need not be a real package: the first test sees the add report tool_1.0_all, taken
  // from the file name. The boundary here must stay the same as in the Content-Type header below,
  // and each part line needs its \r\n.
  const std::string form =
      "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + ref +
      ".deb\"\r\n\r\nnot an archive\r\n--b0undary--\r\n";
  // ASSERT_EQ ends only this helper when the upload fails; the calling test records the failure
  // and goes on.
  ASSERT_EQ(send({"POST",
                  standin.url("/api/files/" + dir),
                  {"Content-Type: multipart/form-data; boundary=b0undary"},
                  form},
                 standin.caFile())
                .status,
            200);
}

// Looks at task `id` until it has ended; gives its state.
int waitForTask(const StandinProcess& standin, long id) {
  // At most 600 looks with 50 ms between them, so about 30 seconds plus the time of the requests.
  // A task that has not ended by then gives -1, which no test expects.
  for (int look = 0; look < 600; ++look) {
    const DirectAnswer shown = request(standin, "GET", "/api/tasks/" + std::to_string(id));
    EXPECT_EQ(shown.status, 200);
    const Json task = Json::parse(shown.body, nullptr, false);
    // State 2 is a task that passed and 3 one that failed; lower values mean another look. An
    // object without State, such as the 404 error body, counts as -1 and is looked at again until
    // the looks run out.
    if (!task.is_object() || task.value("State", -1) >= 2) return task.value("State", -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

TEST(StandinTasks, RunsAnAddAndAPublishAsTasksWithTheAnswersOfARealServer) {
  StandinProcess standin({"--passphrase", "right"});
  upload(standin, "tool-1.0", "tool_1.0_all");
  const DirectAnswer started =
      request(standin, "POST", "/api/repos/main/file/tool-1.0?_async=true");
  EXPECT_EQ(started.status, 202);
  EXPECT_EQ(started.body, R"({"ID":1,"Name":"POST /api/repos/main/file/tool-1.0","State":0})");
  EXPECT_EQ(waitForTask(standin, 1), 2);
  EXPECT_EQ(request(standin, "GET", "/api/tasks/1/return_value").body,
            R"({"Code":200,"Value":{"FailedFiles":[],"Report":{"Added":["tool_1.0_all added"],)"
            R"("Removed":[],"Warnings":[]}}})");
  EXPECT_EQ(request(standin, "GET", "/api/tasks").body,
            R"([{"ID":1,"Name":"POST /api/repos/main/file/tool-1.0","State":2}])");
  // A task that has ended can be deleted, and both the single look and the list then stop showing
  // it. The next task still gets ID 2, so numbers are not used again.
  EXPECT_EQ(request(standin, "DELETE", "/api/tasks/1").status, 200);
  const DirectAnswer forgotten = request(standin, "GET", "/api/tasks/1");
  EXPECT_EQ(forgotten.status, 404);
  EXPECT_EQ(forgotten.body, R"({"error":"task with id 1 not found"})");
  EXPECT_EQ(request(standin, "GET", "/api/tasks").body, "[]");

  // A wrong passphrase fails the publish's task.
  const DirectAnswer publish =
      request(standin, "PUT", kPublishPath + "?_async=true", R"({"Signing":{"Passphrase":"x"}})");
  EXPECT_EQ(publish.status, 202);
  // The publish is accepted with 202 all the same, because the passphrase "x" is compared with
  // "right" only when the task runs. The failure shows in state 3, in the return value's Code 500
  // and in the output.
  EXPECT_EQ(waitForTask(standin, 2), 3);
  EXPECT_EQ(request(standin, "GET", "/api/tasks/2/return_value").body,
            R"({"Code":500,"Value":null})");
  // The body is a JSON string, so it is compared with its outer quotes and with each line break as
  // a backslash and an n.
  EXPECT_EQ(request(standin, "GET", "/api/tasks/2/output").body,
            "\"PUT " + kPublishPath +
                "\\nTask failed with error: unable to update: unable to detached sign file: exit "
                "status 2\\n\"");
  EXPECT_EQ(publishedPackages(standin.dir()), std::set<std::string>{});

  // Stopping the server hands over its log, so every request has to come before this line.
  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "task 1 POST /api/repos/main/file/tool-1.0 -> 200"),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "task 2 PUT " + kPublishPath +
                          " -> 500 unable to update: unable to detached sign file: exit status 2"),
            lines.end());
}

TEST(StandinTasks, QueuesTasksOrRefusesThemWhileAnotherRuns) {
  // Both cases send the same two publishes; only --tasks-busy decides whether the second waits as
  // task 2 or is turned away.
  const struct {
    const char* name;
    std::vector<std::string> args;
    long second_status;
    std::string second_body;
  } cases[] = {
      {"queued",
       {"--publish-time", "1500"},
       202,
       R"({"ID":2,"Name":"PUT /api/publish/s3:main:debian/stable","State":0})"},
      {"refused", {"--publish-time", "1500", "--tasks-busy"}, 409, kBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProcess standin(c.args);
    // The publish time of 1500 keeps this first task at work while the requests below are made. A
    // much shorter time could let it end first, and then nothing would wait or be refused.
    ASSERT_EQ(request(standin, "PUT", kPublishPath + "?_async=true", "{}").status, 202);
    const DirectAnswer second = request(standin, "PUT", kPublishPath + "?_async=true", "{}");
    EXPECT_EQ(second.status, c.second_status);
    EXPECT_EQ(second.body, c.second_body);
    // While the first publish runs, the second one waits.
    if (c.second_status == 202) {
      EXPECT_EQ(request(standin, "GET", "/api/tasks/2").body,
                R"({"ID":2,"Name":"PUT /api/publish/s3:main:debian/stable","State":0})");
      // A task that has not ended cannot be deleted: the answer is 400 and the task still runs to
      // state 2.
      EXPECT_EQ(request(standin, "DELETE", "/api/tasks/2").status, 400);
      EXPECT_EQ(waitForTask(standin, 2), 2);
    }
    EXPECT_EQ(waitForTask(standin, 1), 2);
    // Once the task has ended, the server takes another.
    EXPECT_EQ(request(standin, "PUT", kPublishPath + "?_async=true", "{}").status, 202);
    EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
  }
}

TEST(StandinTasks, AnswersASlowSynchronousPublish504WhileTheWorkGoesOn) {
  StandinProcess standin({"--publish-time", "2400", "--proxy-timeout", "1"});
  upload(standin, "tool-1.0", "tool_1.0_all");
  ASSERT_EQ(request(standin, "POST", "/api/repos/main/file/tool-1.0").status, 200);
  const auto started = std::chrono::steady_clock::now();
  const DirectAnswer published = request(standin, "PUT", kPublishPath, "{}");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(published.status, 504);
  EXPECT_EQ(published.content_type, "text/html");
  // An answer before the 2400 ms of the publish have passed shows that the proxy gave up and did
  // not wait for the work.
  EXPECT_LT(took, std::chrono::milliseconds(2400));
  // The publish has not ended: no Release matches yet. It goes on and ends.
  EXPECT_NE(treeFaults(standin.dir()), std::vector<std::string>{});
  // Looks for up to about 10 seconds until the tree has no faults, then checks it once more below,
  // so running out of looks fails the test.
  for (int look = 0; look < 100 && !treeFaults(standin.dir()).empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
  EXPECT_EQ(publishedPackages(standin.dir()), std::set<std::string>{"tool_1.0_all"});
}

TEST(StandinTasks, APublishSlowerThanTheProxyFailsWithoutTasksAndPassesWithThem) {
  StandinProcess standin({"--publish-time", "2400", "--proxy-timeout", "1"});
  PublishRun run;
  run.addPackage();
  // Without PLUGIN_ASYNC the run waits on one PUT that outlasts the proxy, so it exits with 1 and
  // prints the 504 page as its error.
  const ProcessResult plain = run.publish(settings(standin));
  EXPECT_EQ(plain.out, "Put \"" + standin.url(kPublishPath) +
                           "\": 504 Gateway Timeout: <html><head><title>504 Gateway "
                           "Time-out</title></head><body><center><h1>504 Gateway "
                           "Time-out</h1></center></body></html>");
  EXPECT_EQ(plain.exit_status, 1);

  // The same package and the same slow server: only PLUGIN_ASYNC differs, and no single request
  // now has to last as long as the publish.
  const ProcessResult tasks = run.publish(settings(standin, {{"PLUGIN_ASYNC", "true"}}));
  EXPECT_EQ(tasks.out, "");
  EXPECT_EQ(tasks.err, "");
  EXPECT_EQ(tasks.exit_status, 0);
  EXPECT_EQ(publishedPackages(standin.dir()), std::set<std::string>{"hello_1.0-1_amd64"});
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
}

TEST(StandinTasks, SixteenRunsOfTasksAtOnceAgainstABusyServerAllPassWithoutAFailedPublish) {
  StandinProcess standin({"--tasks-busy", "--publish-time", "1000"});
  const Env env = settings(standin, {{"PLUGIN_ASYNC", "true"},
                                     {"PLUGIN_VERIFY", "true"},
                                     {"PLUGIN_APT_USERNAME", "ci"},
                                     {"PLUGIN_APT_PASSWORD", "a long password"},
                                     {"PLUGIN_GPG_PASSWORD", "a long passphrase"}});
  constexpr int kRuns = 16;
  // All the runs share one environment and one server, so their adds and publishes compete for the
  // single task that --tasks-busy allows.
  const RunsAtOnce done = publishAtOnce(kRuns, env, "tool-");
  for (const ProcessResult& result : done.results) {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
  }
  // Comparing the whole set shows that no run's package was lost to another run's publish, and
  // that nothing else was published.
  EXPECT_EQ(publishedPackages(standin.dir()),
            std::set<std::string>(done.refs.begin(), done.refs.end()));
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
  int refused = 0;
  int publishes = 0;
  for (const std::string& line : standin.stop(SIGTERM).lines) {
    SCOPED_TRACE(line);
    // " -> 5" matches any 5xx status, such as 500 or 504. A refusal is logged as 409 and so does
    // not count as a failure here or in the task lines.
    EXPECT_FALSE(line.starts_with("PUT ") && line.find(" -> 5") != std::string::npos);
    EXPECT_FALSE(line.starts_with("task ") && line.find(" -> 5") != std::string::npos);
    // Adding a bool counts one for each matching line. Refusals of adds and of publishes both
    // count, since only the query and the status are looked for.
    refused += line.find("?_async=true HTTP/2 -> 409") != std::string::npos;
    publishes += line.starts_with("task ") && line.find(" PUT /api/publish/") != std::string::npos;
  }
  // Sixteen at once cannot all miss each other: the busy server refused some.
  EXPECT_GT(refused, 0);
  // At least one publish task for each run; more are allowed, so the test does not fix how often a
  // run publishes.
  EXPECT_GE(publishes, kRuns);
}

}  // namespace
}  // namespace standin_test
