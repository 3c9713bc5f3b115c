// PLUGIN_ASYNC: the add and the publish as server tasks, followed to their end and judged as the
// requests' own answers; the repeat of a request that a server busy with another task refused;
// the dry run's look at the server's tasks.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "app/run.h"
#include "e2e/run_fixture.h"
#include "env_of.h"
#include "https_server/pki.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

const Env kSettings = {{"PLUGIN_REPO", "main"},
                       {"PLUGIN_FOLDER", "debian"},
                       {"PLUGIN_DISTRO", "stable"},
                       {"PLUGIN_ASYNC", "true"}};

const std::string kUpload = "POST /api/files/hello-1.0-1";
const std::string kAdd = "POST /api/repos/main/file/hello-1.0-1?_async=true";
const std::string kPublish = "PUT /api/publish/s3:main:debian/stable?_async=true";
const std::string kAddPath = "/api/repos/main/file/hello-1.0-1?_async=true";
const std::string kPublishPath = "/api/publish/s3:main:debian/stable?_async=true";
constexpr const char* kAdded =
    R"({"FailedFiles":[],"Report":{"Warnings":[],"Added":["hello_1.0-1_amd64 added"]}})";
constexpr const char* kPublished = R"({"Distribution":"stable","Prefix":"debian"})";
const std::string kBusy = R"({"error":"Needed resources are used by other tasks."})";

Reply json(std::string body, int status = 200) {
  return Reply{
      .status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

Reply accepted(int id) {
  return json(R"({"Name":"task","ID":)" + std::to_string(id) + R"(,"State":0})", 202);
}

Reply taskIn(int id, int state) {
  return json(R"({"Name":"task","ID":)" + std::to_string(id) + R"(,"State":)" +
              std::to_string(state) + "}");
}

Reply returned(int code, const std::string& value) {
  return json(R"({"Code":)" + std::to_string(code) + R"(,"Value":)" + value + "}");
}

std::string task(int id, const std::string& what = "") {
  return "/api/tasks/" + std::to_string(id) + what;
}

// The answers of a server by "METHOD TARGET", each taken in turn, the last of each repeated; 404
// for any other request. The reads of a dry run and of PLUGIN_VERIFY are answered as the
// repository and the publication that the settings name.
using Answers = std::map<std::string, std::vector<Reply>>;

testsupport::Script scriptOf(Answers answers) {
  struct State {
    std::mutex mutex;
    Answers answers;
    std::map<std::string, std::size_t> taken;
  };
  auto state = std::make_shared<State>();
  state->answers = std::move(answers);
  return [state](const RecordedRequest& request, int) {
    const std::lock_guard lock(state->mutex);
    const auto found = state->answers.find(request.method + " " + request.target);
    if (found == state->answers.end()) {
      if (std::optional<Reply> read = targetReadAnswer(request)) return *read;
      return json(R"({"error":"not scripted"})", 404);
    }
    std::size_t& taken = state->taken[found->first];
    const std::vector<Reply>& replies = found->second;
    return replies[std::min(taken++, replies.size() - 1)];
  };
}

// A server that runs the add as task 1 and the publish as task 2, each running at the first look
// and done at the second, answering with `add_value` and `publish_value` as return values.
Answers taskServer(const Reply& add_value = returned(200, kAdded),
                   const Reply& publish_value = returned(200, kPublished)) {
  return {{kUpload, {json(R"(["hello-1.0-1/hello_1.0-1_amd64.deb"])")}},
          {kAdd, {accepted(1)}},
          {"GET " + task(1), {taskIn(1, 1), taskIn(1, 2)}},
          {"GET " + task(1, "/return_value"), {add_value}},
          {"DELETE " + task(1), {json("{}")}},
          {kPublish, {accepted(2)}},
          {"GET " + task(2), {taskIn(2, 0), taskIn(2, 2)}},
          {"GET " + task(2, "/return_value"), {publish_value}},
          {"DELETE " + task(2), {json("{}")}}};
}

// The requests of a run against taskServer whose tasks both succeed.
const std::vector<std::string> kBothTasks = {kUpload,
                                             kAdd,
                                             "GET " + task(1),
                                             "GET " + task(1),
                                             "GET " + task(1, "/return_value"),
                                             "DELETE " + task(1),
                                             kPublish,
                                             "GET " + task(2),
                                             "GET " + task(2),
                                             "GET " + task(2, "/return_value"),
                                             "DELETE " + task(2)};

class TaskTest : public PublishTest {};

TEST_F(TaskTest, FollowsTheAddAndThePublishToTheirEndAndDeletesTheirTasks) {
  server_.setScript(scriptOf(taskServer()));
  const ProcessResult result = publish(kSettings);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), kBothTasks);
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
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.body);
    // At the add, and at the publish after an add that the server ran at once.
    const Reply unusable = json(b.body, 202);
    Answers at_add = taskServer();
    at_add[kAdd] = {unusable};
    Answers at_publish = taskServer();
    at_publish[kAdd] = {json(kAdded)};
    at_publish[kPublish] = {unusable};
    const struct {
      Answers answers;
      std::string error;
      std::vector<std::string> lines;
    } cases[] = {
        {at_add, "Post \"" + url(kAddPath) + "\"" + refused + b.shown, {kUpload, kAdd}},
        {at_publish,
         "Put \"" + url(kPublishPath) + "\"" + refused + b.shown,
         {kUpload, kAdd, kPublish}},
    };
    for (const auto& c : cases) {
      const std::size_t before = requestLines().size();
      server_.setScript(scriptOf(c.answers));
      const ProcessResult result = publish(kSettings);
      EXPECT_EQ(result.out, c.error);
      EXPECT_EQ(result.exit_status, 1);
      const std::vector<std::string> lines = requestLines();
      EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                         lines.end()),
                c.lines);
    }
  }
}

TEST_F(TaskTest, FollowsATaskOfAnyIdUpToTheLargestAndWritesItInDecimal) {
  for (const std::string id : {"4611686018427387905", "9223372036854775807"}) {
    SCOPED_TRACE(id);
    const std::string path = "/api/tasks/" + id;
    Answers answers = taskServer();
    answers[kAdd] = {json(R"({"Name":"task","ID":)" + id + R"(,"State":0})", 202)};
    answers["GET " + path] = {json(R"({"ID":)" + id + R"(,"State":2})")};
    answers["GET " + path + "/return_value"] = {returned(200, kAdded)};
    answers["DELETE " + path] = {json("{}")};
    const std::size_t before = requestLines().size();
    server_.setScript(scriptOf(answers));
    const ProcessResult result = publish(kSettings);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                       lines.begin() + static_cast<std::ptrdiff_t>(before) + 5),
              (std::vector<std::string>{kUpload, kAdd, "GET " + path,
                                        "GET " + path + "/return_value", "DELETE " + path}));
  }
}

TEST_F(TaskTest, AsksForNoTaskWithoutTheSetting) {
  server_.setScript(
      scriptOf({{kUpload, {json("[]")}},
                {"POST /api/repos/main/file/hello-1.0-1?forceReplace=1", {json(kAdded)}},
                {"PUT /api/publish/s3:main:debian/stable", {json(kPublished)}}}));
  const ProcessResult result = publish({{"PLUGIN_REPO", "main"},
                                        {"PLUGIN_FOLDER", "debian"},
                                        {"PLUGIN_DISTRO", "stable"},
                                        {"PLUGIN_REPLACE", "true"},
                                        {"PLUGIN_ASYNC", "false"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                kUpload, "POST /api/repos/main/file/hello-1.0-1?forceReplace=1",
                                "PUT /api/publish/s3:main:debian/stable"}));
}

TEST_F(TaskTest, AsksForTheTaskAfterForceReplace) {
  Answers answers = taskServer();
  answers["POST /api/repos/main/file/hello-1.0-1?forceReplace=1&_async=true"] = {accepted(1)};
  server_.setScript(scriptOf(answers));
  Env env = kSettings;
  env.emplace("PLUGIN_REPLACE", "true");
  const ProcessResult result = publish(env);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  std::vector<std::string> expected = kBothTasks;
  expected[1] = "POST /api/repos/main/file/hello-1.0-1?forceReplace=1&_async=true";
  EXPECT_EQ(requestLines(), expected);
}

TEST_F(TaskTest, JudgesTheReturnValueAsTheAnswerOfTheRequestItself) {
  const struct {
    const char* name;
    Reply add_value;
    Reply publish_value;
    std::string error;  // after the URL of the request
    std::size_t requests;
  } cases[] = {
      {"an add that added nothing",
       returned(200, R"({"FailedFiles":["hello_1.0-1_amd64.deb"],"Report":{"Warnings":)"
                     R"(["Unable to process hello_1.0-1_amd64.deb: stat: no such file"],)"
                     R"("Added":[],"Removed":[]}})"),
       returned(200, kPublished),
       "Post \"URL" + kAddPath +
           "\": server added nothing: Unable to process hello_1.0-1_amd64.deb: stat: no such file",
       6},
      {"an add of an unknown repository", returned(404, R"({"error":"local repo not found"})"),
       returned(200, kPublished),
       "Post \"URL" + kAddPath + R"(": 404 Not Found: {"error":"local repo not found"})", 6},
      {"a publish whose pool holds another file", returned(200, kAdded),
       returned(500, R"({"error":"unable to update: unable to process packages: error putting )"
                     R"(file to debian/pool/main/h/hello/hello_1.0-1_amd64.deb: file already )"
                     R"(exists and is different: s3 object differs"})"),
       "Put \"URL" + kPublishPath +
           "\": the publication's pool holds another file named hello_1.0-1_amd64.deb (a "
           "package of the same version was replaced): publish once with PLUGIN_REPLACE=true",
       11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server;
    server.setScript(scriptOf(taskServer(c.add_value, c.publish_value)));
    const ProcessResult result = run_.publish(serverEnv(server, kSettings));
    const std::string base = "https://localhost:" + std::to_string(server.port());
    EXPECT_EQ(result.out, std::regex_replace(c.error, std::regex("URL"), base));
    EXPECT_EQ(result.exit_status, 1);
    std::vector<std::string> lines;
    for (const RecordedRequest& request : server.requests()) {
      lines.push_back(request.method + " " + request.target);
    }
    EXPECT_EQ(lines, std::vector<std::string>(kBothTasks.begin(),
                                              kBothTasks.begin() + static_cast<long>(c.requests)));
  }
}

TEST_F(TaskTest, EndsAFailedTaskWithTheFailureLineOfItsOutputSecretsHidden) {
  Answers answers = taskServer();
  answers["GET " + task(2)] = {taskIn(2, 1), taskIn(2, 3)};
  answers["GET " + task(2, "/return_value")] = {returned(500, "null")};
  answers["GET " + task(2, "/output")] = {
      json(R"("Loading packages...\nSigning file 'Release' with gpg, please enter your )"
           R"(passphrase when prompted:\nTask failed with error: unable to update: unable to )"
           R"(detached sign file: gpg: passphrase s3cr3t-pass refused: exit status 2\n")")};
  server_.setScript(scriptOf(answers));
  Env env = kSettings;
  env.emplace("PLUGIN_GPG_PASSWORD", "s3cr3t-pass");
  const ProcessResult result = publish(env);
  EXPECT_EQ(result.out, "Put \"" + url(kPublishPath) +
                            "\": 500 Internal Server Error: Task failed with error: unable to "
                            "update: unable to detached sign file: gpg: passphrase *** refused: "
                            "exit status 2");
  EXPECT_EQ(result.exit_status, 1);
  std::vector<std::string> expected(kBothTasks.begin(), kBothTasks.begin() + 10);
  expected.push_back("GET " + task(2, "/output"));
  expected.push_back("DELETE " + task(2));
  EXPECT_EQ(requestLines(), expected);
}

TEST_F(TaskTest, RepairsAPublishWhoseTaskCouldNotSignAsAPublishThatAnsweredSo) {
  // With PLUGIN_VERIFY a publish that failed with 500 is checked and made again: the second
  // publish (task 3) succeeds.
  Answers answers = taskServer();
  answers[kPublish] = {accepted(2), accepted(3)};
  answers["GET " + task(2)] = {taskIn(2, 3)};
  answers["GET " + task(2, "/return_value")] = {returned(500, "null")};
  answers["GET " + task(2, "/output")] = {
      json(R"("Task failed with error: unable to update: unable to detached sign file")")};
  answers["DELETE " + task(2)] = {json("{}")};
  answers["GET " + task(3)] = {taskIn(3, 2)};
  answers["GET " + task(3, "/return_value")] = {returned(200, kPublished)};
  answers["DELETE " + task(3)] = {json("{}")};
  answers["GET /api/repos/main/packages?q=hello_1.0-1_amd64"] = {
      json(R"(["Pamd64 hello 1.0-1 5f0e2c6b4a1d"])")};
  server_.setScript(scriptOf(answers));
  Env env = kSettings;
  env.emplace("PLUGIN_VERIFY", "true");
  PublishRun run(Program::ShortWaits);
  run.addPackage();
  const ProcessResult result = run.publish(serverEnv(server_, env));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::vector<std::string> lines = requestLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kPublish), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELETE " + task(3)), 1);
}

TEST_F(TaskTest, BoundsATaskThatNeverEndsByTheTimeOfTheRequest) {
  Answers answers = taskServer();
  answers["GET " + task(1)] = {taskIn(1, 1)};
  server_.setScript(scriptOf(answers));
  PublishRun run(Program::ShortBounds);
  run.addPackage();
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = run.publish(serverEnv(server_, kSettings));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.out, "Get \"" + url(task(1)) +
                            "\": task 1 not done within 1 second of the request that started it");
  EXPECT_EQ(result.exit_status, 1);
  const std::vector<std::string> lines = requestLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::string>{kUpload, kAdd}));
  for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], "GET " + task(1));
  // Looks after 0.1, 0.3 and 0.7 s, and a last one at the bound; no more (a slow look makes
  // fewer).
  EXPECT_LE(lines.size(), 6u);
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(TaskTest, ShowsEveryRequestOfATaskInTheRequestLog) {
  server_.setScript(scriptOf(taskServer()));
  Env env = kSettings;
  env.emplace("PLUGIN_DEBUG", "true");
  const ProcessResult result = publish(env);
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
  std::vector<std::string> expected;
  for (const std::string& request : kBothTasks) {
    const std::size_t space = request.find(' ');
    const bool is_task = request == kAdd || request == kPublish;
    expected.push_back(request.substr(0, space) + " " + url(request.substr(space + 1)) +
                       (is_task ? " 202" : " 200"));
  }
  EXPECT_EQ(logged, expected) << result.err;
}

TEST_F(TaskTest, ChecksInADryRunThatTheServerRunsTasks) {
  const std::string kNoTasks =
      "\": server answered the task listing with no JSON array: set PLUGIN_ASYNC only for a "
      "server that runs tasks";
  const struct {
    const char* name;
    Reply listing;
    std::string error;  // after the listing's URL
  } cases[] = {
      {"no tasks", json("[]"), ""},
      {"no tasks as null", json("null"), ""},
      {"tasks", json(R"([{"Name":"x","ID":1,"State":2}])"), ""},
      {"an object", json("{}"), kNoTasks},
      {"a page", Reply{.body = "<html></html>"}, kNoTasks},
      {"no such route", Reply{.status = 404, .body = "404 page not found"},
       "\": 404 Not Found: 404 page not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server;
    server.setScript(scriptOf({{"GET /api/tasks", {c.listing}}}));
    Env env = kSettings;
    env.emplace("PLUGIN_DRY_RUN", "true");
    const ProcessResult result = run_.publish(serverEnv(server, env));
    const std::string listing = "https://localhost:" + std::to_string(server.port()) + "/api/tasks";
    EXPECT_EQ(result.out.starts_with("dry run, nothing changed"), c.error.empty()) << result.out;
    if (!c.error.empty()) {
      EXPECT_EQ(result.out, "Get \"" + listing + c.error);
    }
    EXPECT_EQ(result.exit_status, c.error.empty() ? 0 : 1);
    std::vector<std::string> lines;
    for (const RecordedRequest& request : server.requests()) {
      lines.push_back(request.method + " " + request.target);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"GET /api/repos/main", "GET /api/publish",
                                               "GET /api/tasks"}));
  }
}

// A run in this process, with the repair's clock its own: each wait moves the clock on at once.
struct ClockedRun {
  std::vector<std::chrono::milliseconds> waits;
  debpublish::RunOutcome outcome;
};

ClockedRun runOnAClock(const testsupport::TestServer& server, const PublishRun& run, Env env,
                       std::uint32_t bits) {
  ClockedRun clocked;
  env = serverEnv(server, std::move(env));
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
    const char* busy;  // the request that the server refuses twice
  } cases[] = {
      {"the add of tasks", "false", true, "add"},
      {"the publish of tasks", "false", true, "publish"},
      {"the add of tasks, verified", "true", true, "add"},
      {"the publish without tasks, verified", "true", false, "publish"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string add = c.async ? kAdd : "POST /api/repos/main/file/hello-1.0-1";
    const std::string publish = c.async ? kPublish : "PUT /api/publish/s3:main:debian/stable";
    Answers answers = taskServer();
    answers[add] = {c.async ? accepted(1) : json(kAdded)};
    answers[publish] = {c.async ? accepted(2) : json(kPublished)};
    std::vector<Reply>& refused = answers[std::string(c.busy) == "add" ? add : publish];
    refused.insert(refused.begin(), 2, json(kBusy, 409));
    answers["GET /api/repos/main/packages?q=hello_1.0-1_amd64"] = {
        json(R"(["Pamd64 hello 1.0-1 5f0e2c6b4a1d"])")};
    testsupport::TestServer server;
    server.setScript(scriptOf(answers));
    Env env = kSettings;
    env["PLUGIN_ASYNC"] = c.async ? "true" : "false";
    env.emplace("PLUGIN_VERIFY", c.verify);
    const ClockedRun clocked = runOnAClock(server, run_, env, 100);
    EXPECT_EQ(clocked.outcome.error, "");
    std::vector<std::string> lines;
    for (const RecordedRequest& request : server.requests()) {
      lines.push_back(request.method + " " + request.target);
    }
    const std::string& busy = std::string(c.busy) == "add" ? add : publish;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), busy), 3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kUpload), 1);
    // Drawn from 0.2 s to 0.4 s, then from 0.2 s to 0.8 s; the verified run also waits before
    // its second look.
    ASSERT_GE(clocked.waits.size(), 2u);
    EXPECT_EQ(clocked.waits[0], std::chrono::milliseconds(300));
    EXPECT_EQ(clocked.waits[1], std::chrono::milliseconds(300));
  }
}

TEST_F(TaskTest, SendsTheAddAndThePublishThatABusyServerRefusedAgainInTheProgramItself) {
  Answers answers = taskServer();
  answers[kAdd].insert(answers[kAdd].begin(), 2, json(kBusy, 409));
  answers[kPublish].insert(answers[kPublish].begin(), json(kBusy, 409));
  server_.setScript(scriptOf(answers));
  PublishRun run(Program::ShortWaits);
  run.addPackage();
  const ProcessResult result = run.publish(serverEnv(server_, kSettings));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  std::vector<std::string> expected = kBothTasks;
  expected.insert(expected.begin() + 1, 2, kAdd);
  expected.insert(expected.begin() + 8, kPublish);
  EXPECT_EQ(requestLines(), expected);
}

TEST_F(TaskTest, GivesUpOnABusyServerWithinTheRepairBudget) {
  Answers answers = taskServer();
  answers[kAdd] = {json(kBusy, 409)};
  server_.setScript(scriptOf(answers));
  // 4800 draws the longest wait from the fifth repeat on.
  const ClockedRun clocked = runOnAClock(server_, run_, kSettings, 4800);
  EXPECT_EQ(clocked.outcome.error, "Post \"" + url(kAddPath) + "\": 409 Conflict: " + kBusy);
  const std::vector<std::string> lines = requestLines();
  EXPECT_EQ(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), kAdd)),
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
