// PLUGIN_ASYNC: the add and the publish as server tasks, followed to their end and judged as the
// requests' own answers; the repeat of a request that a server busy with another task refused;
// the dry run's look at the server's tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"
#include "env_of.h"
#include "https_server/pki.h"
#include "standin/json_reply.h"

namespace e2e {
namespace {

using Json = nlohmann::json;
using standin::jsonReply;
using testsupport::RecordedRequest;
using testsupport::Reply;

const Env kAsync = {{"PLUGIN_ASYNC", "true"}};
const std::string kAdd = lines::add({.as_task = true});
const std::string kPublish = lines::publish({.as_task = true});
const std::string kBusy = R"({"error":"Needed resources are used by other tasks."})";

// The answer of a server that runs another task.
Reply busy() { return jsonText(409, kBusy); }

// The requests that follow task `id` to its end: a look at it, its return value, for a failed
// task without a body its output, and its removal.
std::vector<std::string> followed(int id, bool failed = false) {
  std::vector<std::string> sent = {lines::taskState(id), lines::taskReturnValue(id)};
  if (failed) sent.push_back(lines::taskOutput(id));
  sent.push_back(lines::taskRemoval(id));
  return sent;
}

// Whether `line` is a look at a task.
bool isLook(const std::string& line) {
  return line == lines::taskState(std::string_view(line).substr(line.rfind('/') + 1));
}

// `sent` with each run of looks at a task as one look: how often a run looks at a task depends on
// how long the stand-in takes.
std::vector<std::string> oneLookEach(std::vector<std::string> sent) {
  const auto repeated_look = [](const std::string& a, const std::string& b) {
    return a == b && isLook(a);
  };
  sent.erase(std::unique(sent.begin(), sent.end(), repeated_look), sent.end());
  return sent;
}

// The requests of a run whose add and publish are the stand-in's tasks `first` and `first` + 1,
// both succeeded, with one look each.
std::vector<std::string> bothTasks(int first = 1, const std::string& add = kAdd) {
  std::vector<std::string> sent = {lines::upload(), add};
  for (const std::string& line : followed(first)) sent.push_back(line);
  sent.push_back(kPublish);
  for (const std::string& line : followed(first + 1)) sent.push_back(line);
  return sent;
}

// Every request of `line` answered as a busy server answers it.
standin::Server::Override alwaysBusy(std::string line) {
  return [line = std::move(line)](const RecordedRequest& request,
                                  const standin::Server::Real&) -> std::optional<Reply> {
    if (lineOf(request) != line) return std::nullopt;
    return busy();
  };
}

// Task `id` shown as one whose work failed with the text `output`: once the stand-in's work has
// ended, its state is "failed" and its return value {"Code":500,"Value":null}; every other
// request gets the stand-in's reply.
standin::Server::Override failedTask(int id, std::string output) {
  return
      [id, output = std::move(output)](const RecordedRequest& request,
                                       const standin::Server::Real& real) -> std::optional<Reply> {
        const std::string line = lineOf(request);
        if (line == lines::taskState(id)) {
          Reply shown = real();
          const Json task = Json::parse(shown.body, nullptr, false);
          if (!task.is_object() || task.value("State", -1) != 2) return shown;
          return jsonReply(200, Json{{"Name", task["Name"]}, {"ID", id}, {"State", 3}});
        }
        if (line == lines::taskReturnValue(id)) {
          return jsonReply(200, Json{{"Code", 500}, {"Value", nullptr}});
        }
        if (line == lines::taskOutput(id)) return jsonReply(200, Json(output));
        return std::nullopt;
      };
}

class TaskTest : public StandinTest {
 protected:
  explicit TaskTest(standin::Options options = {}) : StandinTest(std::move(options)) {}

  // The stand-in's publication holds another file under the name of the real package, and its
  // repository the real package: as after a run that replaced the package and failed to publish.
  void holdAnotherFileInThePool() const {
    PublishRun other;
    writeFile(other.dir() / "hello_1.0-1_amd64.deb", "another file");
    ASSERT_EQ(other.publish(env()).out, "");
    const ProcessResult replaced =
        publish({{"PLUGIN_REPLACE", "true"}, {"PLUGIN_DISTRO", "unpublished"}});
    ASSERT_EQ(replaced.exit_status, 1) << replaced.out;
  }
};

// A publish lasts long enough that a run looks at its task while it runs.
class LastingPublishTest : public TaskTest {
 protected:
  LastingPublishTest() : TaskTest({.publish_time = std::chrono::milliseconds(500)}) {}
};

TEST_F(LastingPublishTest, FollowsTheAddAndThePublishToTheirEndAndDeletesTheirTasks) {
  const ProcessResult result = publish(kAsync);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::vector<std::string> sent = requestLines();
  EXPECT_EQ(oneLookEach(sent), bothTasks());
  // The publish's task still ran at the first look.
  EXPECT_GE(std::count(sent.begin(), sent.end(), lines::taskState(2)), 2);
}

TEST_F(TaskTest, FailsAnAcceptedAnswerWithoutAUsableTaskAndAsksForNoTask) {
  const std::string refused = ": server answered _async=true without a usable task";
  const struct {
    std::string body;
    std::string shown;  // after the text, as the excerpt shows the body
  } bodies[] = {
      {"", ""},
      {R"({"ID":"1"})", R"(: {"ID":"1"})"},
      {R"({"ID":-1})", R"(: {"ID":-1})"},
      {R"({"ID":1.5})", R"(: {"ID":1.5})"},
      {R"({"ID":null})", R"(: {"ID":null})"},
      {R"({"ID":"../../x"})", R"(: {"ID":"../../x"})"},
      {R"({"ID":9223372036854775808})", R"(: {"ID":9223372036854775808})"},
      {R"({"ID":18446744073709551616})", R"(: {"ID":18446744073709551616})"},
      {R"({"Name":"task","State":0})", R"(: {"Name":"task","State":0})"},
  };
  // The stand-in numbers its tasks from 1; the adds that it runs as tasks take them in turn.
  int next_task = 1;
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.body);
    // At the add, and at the publish after an add that the server ran as its task.
    for (const std::string& unusable_at : {kAdd, kPublish}) {
      SCOPED_TRACE(unusable_at);
      reply(Replies().on(unusable_at, {jsonText(202, b.body)}));
      std::vector<std::string> expected = {lines::upload(), kAdd};
      if (unusable_at == kPublish) {
        for (const std::string& line : followed(next_task++)) expected.push_back(line);
        expected.push_back(kPublish);
      }
      const std::size_t before = requestLines().size();
      const ProcessResult result = publish(kAsync);
      EXPECT_EQ(result.out, named(unusable_at) + refused + b.shown);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(oneLookEach(requestLines(before)), expected);
    }
  }
}

TEST_F(TaskTest, FollowsATaskOfAnyIdUpToTheLargestAndWritesItInDecimal) {
  // The stand-in does the add as its own task, numbered from 1, while the run is told an ID that
  // only a server which ran that many tasks gives; the publish is the stand-in's next task.
  int publish_task = 0;
  for (const std::string id : {"4611686018427387905", "9223372036854775807"}) {
    SCOPED_TRACE(id);
    const Json added = {{"FailedFiles", Json::array()},
                        {"Report",
                         {{"Warnings", Json::array()},
                          {"Added", {"hello_1.0-1_amd64 added"}},
                          {"Removed", Json::array()}}}};
    reply(Replies()
              .afterWork(kAdd, {jsonText(202, R"({"Name":"add","ID":)" + id + R"(,"State":0})")})
              .on(lines::taskState(id),
                  {jsonText(200, R"({"Name":"add","ID":)" + id + R"(,"State":2})")})
              .on(lines::taskReturnValue(id), {jsonReply(200, {{"Code", 200}, {"Value", added}})})
              .on(lines::taskRemoval(id), {jsonReply(200, Json::object())}));
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish(kAsync);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    std::vector<std::string> expected = {lines::upload(),        kAdd,
                                         lines::taskState(id),   lines::taskReturnValue(id),
                                         lines::taskRemoval(id), kPublish};
    publish_task += 2;
    for (const std::string& line : followed(publish_task)) expected.push_back(line);
    EXPECT_EQ(oneLookEach(requestLines(before)), expected);
  }
}

TEST_F(TaskTest, AsksForNoTaskWithoutTheSetting) {
  const ProcessResult result = publish({{"PLUGIN_REPLACE", "true"}, {"PLUGIN_ASYNC", "false"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                lines::upload(), lines::add({.replace = true}), lines::publish()}));
}

TEST_F(TaskTest, AsksForTheTaskAfterForceReplace) {
  const ProcessResult result = publish({{"PLUGIN_ASYNC", "true"}, {"PLUGIN_REPLACE", "true"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(oneLookEach(requestLines()),
            bothTasks(1, lines::add({.replace = true, .as_task = true})));
}

TEST_F(TaskTest, JudgesTheReturnValueAsTheAnswerOfTheRequestItself) {
  const std::string other_add = lines::add({.repo = "other", .as_task = true});
  const std::string unknown_repo = "local repo with name other not found";
  // The stand-in numbers its tasks from 1, in the order in which the cases' runs start them.
  const struct {
    const char* name;
    Env settings;
    Replies replies;
    bool other_file_in_pool;
    std::string error;  // after the name of the request
    std::vector<std::string> lines;
  } cases[] = {
      {"an add whose upload the server lost",
       {},
       Replies().on(lines::upload(), {jsonText(200, R"(["hello-1.0-1/hello_1.0-1_amd64.deb"])")}),
       false,
       named(kAdd) + ": server added nothing: unable to process " + server_.options().dir +
           "/upload/hello-1.0-1: no such upload directory",
       {lines::upload(), kAdd, lines::taskState(1), lines::taskReturnValue(1),
        lines::taskRemoval(1)}},
      {"an add into an unknown repository, failed with its output",
       {{"PLUGIN_REPO", "other"}},
       {},
       false,
       named(other_add) + ": 404 Not Found: Task failed with error: " + unknown_repo,
       {lines::upload(), other_add, lines::taskState(2), lines::taskReturnValue(2),
        lines::taskOutput(2), lines::taskRemoval(2)}},
      {"an add into an unknown repository, failed with its answer",
       {{"PLUGIN_REPO", "other"}},
       Replies().on(lines::taskReturnValue(3),
                    {jsonReply(200, {{"Code", 404}, {"Value", {{"error", unknown_repo}}}})}),
       false,
       named(other_add) + R"(: 404 Not Found: {"error":")" + unknown_repo + R"("})",
       {lines::upload(), other_add, lines::taskState(3), lines::taskReturnValue(3),
        lines::taskRemoval(3)}},
      {"a publish whose pool holds another file",
       {},
       {},
       true,
       named(kPublish) +
           ": the publication's pool holds another file named hello_1.0-1_amd64.deb (a "
           "package of the same version was replaced): publish once with PLUGIN_REPLACE=true",
       {lines::upload(), kAdd, lines::taskState(4), lines::taskReturnValue(4),
        lines::taskRemoval(4), kPublish, lines::taskState(5), lines::taskReturnValue(5),
        lines::taskOutput(5), lines::taskRemoval(5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_file_in_pool) holdAnotherFileInThePool();
    reply(c.replies);
    Env settings = c.settings;
    settings.insert(kAsync.begin(), kAsync.end());
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish(settings);
    EXPECT_EQ(result.out, c.error);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(oneLookEach(requestLines(before)), c.lines);
  }
}

class SigningTaskTest : public TaskTest {
 protected:
  SigningTaskTest() : TaskTest({.passphrase = "the-right-pass"}) {}
};

TEST_F(SigningTaskTest, EndsAFailedTaskWithTheFailureLineOfItsOutputSecretsHidden) {
  // The signer's words name the passphrase that it was given.
  reply(Replies().on(
      lines::taskOutput(2),
      {jsonReply(200,
                 "Loading packages...\nSigning file 'Release' with gpg, please enter your "
                 "passphrase when prompted:\nTask failed with error: unable to update: "
                 "unable to detached sign file: gpg: passphrase s3cr3t-pass refused: exit "
                 "status 2\n")}));
  const ProcessResult result =
      publish({{"PLUGIN_ASYNC", "true"}, {"PLUGIN_GPG_PASSWORD", "s3cr3t-pass"}});
  EXPECT_EQ(result.out, named(kPublish) +
                            ": 500 Internal Server Error: Task failed with error: unable to "
                            "update: unable to detached sign file: gpg: passphrase *** refused: "
                            "exit status 2");
  EXPECT_EQ(result.exit_status, 1);
  std::vector<std::string> expected = bothTasks();
  expected.insert(expected.end() - 1, lines::taskOutput(2));
  EXPECT_EQ(oneLookEach(requestLines()), expected);
}

TEST_F(TaskTest, RepairsAPublishWhoseTaskCouldNotSignAsAPublishThatAnsweredSo) {
  // With PLUGIN_VERIFY a publish that failed with 500 is checked and made again: the second
  // publish (task 3) succeeds.
  server_.setOverride(failedTask(2, lines::publish() +
                                        "\nTask failed with error: unable to update: unable to "
                                        "detached sign file: exit status 2\n"));
  PublishRun run(Program::ShortWaits);
  run.addPackage();
  const ProcessResult result =
      run.publish(env({{"PLUGIN_ASYNC", "true"}, {"PLUGIN_VERIFY", "true"}}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  std::vector<std::string> expected = lines::targetReads();
  expected.insert(expected.end(), {lines::upload(), kAdd});
  for (const std::string& line : followed(1)) expected.push_back(line);
  expected.push_back(kPublish);
  for (const std::string& line : followed(2, true)) expected.push_back(line);
  expected.insert(expected.end(), {lines::check(), kPublish});
  for (const std::string& line : followed(3)) expected.push_back(line);
  // A package kept after a publish that passed is looked at a second time.
  expected.insert(expected.end(), {lines::check(), lines::check()});
  EXPECT_EQ(oneLookEach(requestLines()), expected);
}

// A publish outlasts the bound of one second that the short-bound program sets on a request.
class EndlessPublishTest : public TaskTest {
 protected:
  EndlessPublishTest() : TaskTest({.publish_time = std::chrono::seconds(3)}) {}
};

TEST_F(EndlessPublishTest, BoundsATaskThatNeverEndsByTheTimeOfTheRequest) {
  PublishRun run(Program::ShortBounds);
  run.addPackage();
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = run.publish(env(kAsync));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.out, named(lines::taskState(2)) +
                            ": task 2 not done within 1 second of the request that started it");
  EXPECT_EQ(result.exit_status, 1);
  const std::vector<std::string> sent = requestLines();
  std::vector<std::string> expected = {lines::upload(), kAdd};
  for (const std::string& line : followed(1)) expected.push_back(line);
  expected.insert(expected.end(), {kPublish, lines::taskState(2)});
  EXPECT_EQ(oneLookEach(sent), expected);
  // Looks after 0.1, 0.3 and 0.7 s, and a last one at the bound; no more (a slow look makes
  // fewer).
  EXPECT_LE(std::count(sent.begin(), sent.end(), lines::taskState(2)), 4);
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(TaskTest, ShowsEveryRequestOfATaskInTheRequestLog) {
  const ProcessResult result = publish({{"PLUGIN_ASYNC", "true"}, {"PLUGIN_DEBUG", "true"}});
  EXPECT_EQ(result.exit_status, 0);
  static const std::regex kLine("^([A-Z]+) (\\S+) -> ([0-9]+) .*$");
  std::vector<std::string> logged;
  std::size_t at = 0;
  for (std::size_t end; (end = result.err.find('\n', at)) != std::string::npos; at = end + 1) {
    std::smatch match;
    const std::string line = result.err.substr(at, end - at);
    if (std::regex_match(line, match, kLine)) {
      logged.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
    }
  }
  const std::vector<std::string> sent = requestLines();
  EXPECT_EQ(oneLookEach(sent), bothTasks());
  std::vector<std::string> expected;
  for (const std::string& request : sent) {
    const bool is_task = request == kAdd || request == kPublish;
    expected.push_back(request.substr(0, request.find(' ')) + " " + url(targetOf(request)) +
                       (is_task ? " 202" : " 200"));
  }
  EXPECT_EQ(logged, expected) << result.err;
}

TEST_F(TaskTest, ChecksInADryRunThatTheServerRunsTasks) {
  const std::string no_tasks =
      ": server answered the task listing with no JSON array: set PLUGIN_ASYNC only for a "
      "server that runs tasks";
  const struct {
    const char* name;
    Replies listing;
    std::string error;  // after the listing's name
  } cases[] = {
      {"no tasks", {}, ""},
      {"no tasks as null", Replies().on(lines::taskList(), {jsonText(200, "null")}), ""},
      {"tasks",
       Replies().on(lines::taskList(), {jsonText(200, R"([{"Name":"x","ID":1,"State":2}])")}), ""},
      {"an object", Replies().on(lines::taskList(), {jsonText(200, "{}")}), no_tasks},
      {"a page", Replies().on(lines::taskList(), {Reply{.body = "<html></html>"}}), no_tasks},
      {"no such route",
       Replies().on(lines::taskList(), {Reply{.status = 404, .body = "404 page not found"}}),
       ": 404 Not Found: 404 page not found"},
  };
  std::vector<std::string> reads = lines::dryRunReads();
  reads.push_back(lines::taskList());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.listing);
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish({{"PLUGIN_ASYNC", "true"}, {"PLUGIN_DRY_RUN", "true"}});
    EXPECT_EQ(result.out, c.error.empty() ? dryRunPlan({.server = url("")})
                                          : named(lines::taskList()) + c.error);
    EXPECT_EQ(result.exit_status, c.error.empty() ? 0 : 1);
    EXPECT_EQ(requestLines(before), reads);
  }
}

// A run in this process with `env`, with the repair's clock its own: each wait moves the clock on
// at once.
struct ClockedRun {
  std::vector<std::chrono::milliseconds> waits;
  debpublish::RunOutcome outcome;
};

ClockedRun runOnAClock(const PublishRun& run, Env env, std::uint32_t bits) {
  ClockedRun clocked;
  env.emplace("SSL_CERT_FILE", testsupport::Pki::instance().ca_file);
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  debpublish::RunOptions options;
  options.dir = run.dir();
  options.log = [](std::string_view) {};
  options.repair_clock.random = [bits] { return bits; };
  options.repair_clock.now = [now] { return *now; };
  options.repair_clock.wait = [now, &clocked](std::chrono::milliseconds wait) {
    clocked.waits.push_back(wait);
    *now += wait;
  };
  clocked.outcome = debpublish::run(envOf(env), options);
  return clocked;
}

TEST_F(TaskTest, SendsARequestThatABusyServerRefusedAgainWithOrWithoutVerify) {
  const struct {
    const char* name;
    const char* verify;
    bool async;
    std::string busy;  // the request that the server refuses twice
  } cases[] = {
      {"the add of tasks", "false", true, kAdd},
      {"the publish of tasks", "false", true, kPublish},
      {"the add of tasks, verified", "true", true, kAdd},
      {"the publish without tasks, verified", "true", false, lines::publish()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(Replies().on(c.busy, {busy(), busy()}));
    const std::size_t before = requestLines().size();
    const ClockedRun clocked = runOnAClock(
        run_, env({{"PLUGIN_ASYNC", c.async ? "true" : "false"}, {"PLUGIN_VERIFY", c.verify}}),
        100);
    EXPECT_EQ(clocked.outcome.error, "");
    const std::vector<std::string> sent = requestLines(before);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), c.busy), 3);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), lines::upload()), 1);
    // Drawn from 0.2 s to 0.4 s, then from 0.2 s to 0.8 s; the verified run also waits before
    // its second look.
    ASSERT_GE(clocked.waits.size(), 2u);
    EXPECT_EQ(clocked.waits[0], std::chrono::milliseconds(300));
    EXPECT_EQ(clocked.waits[1], std::chrono::milliseconds(300));
  }
}

TEST_F(TaskTest, SendsTheAddAndThePublishThatABusyServerRefusedAgainInTheProgramItself) {
  reply(Replies().on(kAdd, {busy(), busy()}).on(kPublish, {busy()}));
  PublishRun run(Program::ShortWaits);
  run.addPackage();
  const ProcessResult result = run.publish(env(kAsync));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  std::vector<std::string> expected = bothTasks();
  expected.insert(expected.begin() + 1, 2, kAdd);
  expected.insert(expected.begin() + 8, kPublish);
  EXPECT_EQ(oneLookEach(requestLines()), expected);
}

// A publish outlasts the bound of the short-bound program, and the stand-in refuses any task
// meanwhile.
class BusyTaskTest : public TaskTest {
 protected:
  BusyTaskTest() : TaskTest({.publish_time = std::chrono::seconds(2), .tasks_busy = true}) {}
};

TEST_F(BusyTaskTest, SendsTheAddAgainUntilTheTaskOfAnotherRunHasEnded) {
  // Another run gave up on its publish, which the server still runs as task 2.
  PublishRun other(Program::ShortBounds);
  other.addPackage();
  ASSERT_EQ(other.publish(env(kAsync)).out,
            named(lines::taskState(2)) +
                ": task 2 not done within 1 second of the request that started it");
  const std::size_t before = requestLines().size();
  const ProcessResult result = publish(kAsync);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  std::vector<std::string> sent = requestLines(before);
  EXPECT_GE(std::count(sent.begin(), sent.end(), kAdd), 2);
  const auto repeated_add = [](const std::string& a, const std::string& b) {
    return a == b && a == kAdd;
  };
  sent.erase(std::unique(sent.begin(), sent.end(), repeated_add), sent.end());
  EXPECT_EQ(oneLookEach(sent), bothTasks(3));
}

TEST_F(TaskTest, GivesUpOnABusyServerWithinTheRepairBudget) {
  server_.setOverride(alwaysBusy(kAdd));
  // 4800 draws the longest wait from the fifth repeat on.
  const ClockedRun clocked = runOnAClock(run_, env(kAsync), 4800);
  EXPECT_EQ(clocked.outcome.error, named(kAdd) + ": 409 Conflict: " + kBusy);
  const std::vector<std::string> sent = requestLines();
  EXPECT_EQ(static_cast<std::size_t>(std::count(sent.begin(), sent.end(), kAdd)),
            clocked.waits.size() + 1);
  const auto waited =
      std::accumulate(clocked.waits.begin(), clocked.waits.end(), std::chrono::milliseconds(0));
  EXPECT_LE(waited, std::chrono::minutes(5));
  EXPECT_GT(waited + std::chrono::seconds(5), std::chrono::minutes(5));
  for (const std::chrono::milliseconds wait : clocked.waits) {
    EXPECT_GE(wait, std::chrono::milliseconds(200));
    EXPECT_LE(wait, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace e2e
