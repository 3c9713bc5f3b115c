// PLUGIN_VERIFY: the reads before the upload, the check after the publish, the repairs when the
// server lost the package or failed a request, and the removal of the upload directory after a
// failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "app/run.h"
#include "e2e/run_fixture.h"
#include "env_of.h"
#include "https_server/pki.h"
#include "util/limits.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using testsupport::Protocol;
using testsupport::RecordedRequest;
using testsupport::Reply;

constexpr const char* kAdded =
    R"({"FailedFiles":[],"Report":{"Warnings":[],"Added":["hello_1.0-1_amd64 added"],)"
    R"("Removed":[]}})";
constexpr const char* kAddPath = "/api/repos/main/file/hello-1.0-1";
constexpr const char* kPublishPath = "/api/publish/s3:main:debian/stable";
constexpr const char* kCheckPath = "/api/repos/main/packages?q=hello_1.0-1_amd64";
// The requests as requestLines() shows them.
const std::string kUpload = "POST /api/files/hello-1.0-1";
const std::string kAdd = std::string("POST ") + kAddPath;
const std::string kPublish = std::string("PUT ") + kPublishPath;
const std::string kCheck = std::string("GET ") + kCheckPath;
const std::string kRemove = "DELETE /api/files/hello-1.0-1";
const std::string kReadRepo = "GET /api/repos/main";
const std::string kReadPublications = "GET /api/publish";

// The lines of a run: the two reads before the upload, then `lines`.
std::vector<std::string> afterReads(std::vector<std::string> lines) {
  lines.insert(lines.begin(), {kReadRepo, kReadPublications});
  return lines;
}

Reply json(std::string body) {
  return Reply{.headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// A repository as the run meets it: the reads before the upload find the repository and its
// publication, the uploads answer `uploads` in turn and 200 after them, the adds `adds` in turn
// and then `added`, the package queries answer in turn whether the package is kept (the last
// answer repeats), the publishes answer `publishes` in turn and 200 after them, the removal of
// the upload directory `removal`, and any other request 200.
struct Repository {
  std::string added = kAdded;
  std::vector<bool> kept = {true};
  std::vector<Reply> publishes = {};
  std::vector<Reply> uploads = {};
  std::vector<Reply> adds = {};
  Reply removal = json("{}");
};

// The `index`-th of `replies`, or none past them.
std::optional<Reply> inTurn(const std::vector<Reply>& replies, std::size_t index) {
  if (index < replies.size()) return replies[index];
  return std::nullopt;
}

testsupport::Script scriptOf(Repository repository) {
  struct State {
    std::mutex mutex;
    Repository repository;
    std::size_t checks = 0;
    std::size_t publishes = 0;
    std::size_t uploads = 0;
    std::size_t adds = 0;
  };
  auto state = std::make_shared<State>();
  state->repository = std::move(repository);
  return [state](const RecordedRequest& request, int) {
    const std::lock_guard lock(state->mutex);
    const Repository& repo = state->repository;
    if (std::optional<Reply> read = targetReadAnswer(request)) return *read;
    if (request.method == "DELETE") return repo.removal;
    if (request.method == "GET") {
      const bool kept = repo.kept[std::min(state->checks++, repo.kept.size() - 1)];
      return json(kept ? R"(["Pamd64 hello 1.0-1 5f0e2c6b4a1d"])" : "[]");
    }
    if (request.method == "PUT") {
      const std::size_t index = state->publishes++;
      return index < repo.publishes.size() ? repo.publishes[index] : Reply{};
    }
    if (request.target.find("/file/") != std::string::npos) {
      return inTurn(repo.adds, state->adds++).value_or(json(repo.added));
    }
    if (request.target.starts_with("/api/files/")) {
      return inTurn(repo.uploads, state->uploads++).value_or(Reply{});
    }
    return Reply{};
  };
}

const Env kSettings = {
    {"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}};

Env verifying(Env extra = {}) {
  extra.insert(kSettings.begin(), kSettings.end());
  extra.emplace("PLUGIN_VERIFY", "true");
  return extra;
}

// Runs in this process, where the waits before repeats are recorded instead of slept and move a
// clock of the test's own on, by the wait and `round_time_`; the random source gives 0, 1000,
// 2000 and so on.
class VerifyTest : public PublishTest {
 protected:
  explicit VerifyTest(testsupport::TestServer::Options options = {}) : PublishTest(options) {}

  debpublish::Error runHere(Env extra = {}) {
    Env env = serverEnv(server_, verifying(std::move(extra)));
    env.emplace("SSL_CERT_FILE", testsupport::Pki::instance().ca_file);
    debpublish::RunOptions options;
    options.repair_clock.random = [this] {
      return static_cast<std::uint32_t>(1000 * waits_.size());
    };
    options.repair_clock.wait = [this](milliseconds wait) {
      waits_.push_back(wait);
      clock_ += wait + round_time_;
    };
    options.repair_clock.now = [this] { return std::chrono::steady_clock::time_point() + clock_; };
    options.repair_clock.decided = [this](const debpublish::RoundSeen& seen,
                                          const debpublish::RepairDecision& decision) {
      decisions_.push_back({seen.attempts, decision.next, decision.wait});
    };
    options.log = [this](std::string_view line) { logged_.emplace_back(line); };
    options.dir = run_.dir();
    return debpublish::run(envOf(env), options).error;
  }

  // The text of a failed exchange: `Get "URL": cause`.
  std::string error(std::string_view method, std::string_view path, std::string_view cause) const {
    return std::string(method) + " \"" + url(path) + "\": " + std::string(cause);
  }

  struct Decided {
    int attempts;
    debpublish::RepairDecision::Next next;
    milliseconds wait;
    bool operator==(const Decided&) const = default;
  };

  std::vector<milliseconds> waits_;
  milliseconds clock_{0};
  milliseconds round_time_{0};
  std::vector<Decided> decisions_;
  std::vector<std::string> logged_;  // the lines of the run's log
};

const milliseconds kLook = debpublish::limits::kSecondLookWait;

class VerifyOverProtocol : public PublishTest, public ::testing::WithParamInterface<Protocol> {
 protected:
  VerifyOverProtocol() : PublishTest({.protocol = GetParam()}) {}
};

TEST_P(VerifyOverProtocol, ChecksThePackageOnTheSameConnectionWithTheSameCredentials) {
  Repository repository;
  server_.setScript([script = scriptOf(repository)](const RecordedRequest& request, int index) {
    Reply reply = script(request, index);
    if (index == 0) reply.headers.push_back({"Set-Cookie", "session=abc; Path=/; Secure"});
    return reply;
  });
  const ProcessResult result =
      publish(verifying({{"PLUGIN_APT_USERNAME", "user"}, {"PLUGIN_APT_PASSWORD", "secret"}}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  // The second look comes a while after the first check, on the same connection still.
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kPublish, kCheck, kCheck}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 7u);
  const RecordedRequest& check = requests[6];
  EXPECT_EQ(check.connection, 1);
  EXPECT_EQ(server_.handshakes(), 1);
  EXPECT_EQ(check.header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(check.header("Cookie"), "session=abc");
  EXPECT_EQ(check.header("Accept-Encoding"), "gzip");
  EXPECT_EQ(check.headerCount("Content-Length"), 0);
  EXPECT_EQ(check.headerCount("Content-Type"), 0);
  EXPECT_EQ(check.body, "");
}

INSTANTIATE_TEST_SUITE_P(Protocols, VerifyOverProtocol,
                         ::testing::Values(Protocol::Http1, Protocol::Http2), protocolName);

using VerifyWiring = PublishTest;

TEST_F(VerifyWiring, ChecksForTrueInAnyCaseAndRefusesWhatIsNoFlag) {
  // A server that keeps the package: the two reads before the upload, then a check and its
  // second look after the publish, are four more requests.
  server_.setScript(scriptOf({}));
  enum class Then { ThreeRequests, Check, Refused };
  const std::pair<const char*, Then> cases[] = {
      {"", Then::ThreeRequests}, {"false", Then::ThreeRequests}, {"FALSE", Then::ThreeRequests},
      {"TRUE", Then::Check},     {"yes", Then::Refused},         {"1", Then::Refused},
      {"true ", Then::Refused},
  };
  for (const auto& [value, then] : cases) {
    SCOPED_TRACE(value);
    const std::size_t before = server_.requests().size();
    Env env = kSettings;
    if (*value != '\0') env.emplace("PLUGIN_VERIFY", value);
    const ProcessResult result = publish(env);
    const auto requests = server_.requests();
    switch (then) {
      case Then::ThreeRequests:
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exit_status, 0);
        ASSERT_EQ(requests.size(), before + 3);
        EXPECT_EQ(requests[before + 2].method, "PUT");
        break;
      case Then::Check:
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exit_status, 0);
        ASSERT_EQ(requests.size(), before + 7);
        EXPECT_EQ(requests[before + 4].method, "PUT");
        EXPECT_EQ(requests[before + 5].method, "GET");
        break;
      case Then::Refused:
        EXPECT_EQ(result.out,
                  "PLUGIN_VERIFY is \"" + std::string(value) + "\": set it to true or false");
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(requests.size(), before);
        break;
    }
  }
}

TEST_F(VerifyWiring, WithoutTheCheckNeitherReadsFirstNorRepeatsNorRemovesAfterAFailure) {
  const struct {
    const char* name;
    Repository repository;
    std::vector<std::string> lines;
  } cases[] = {
      {"503 at the upload", {.uploads = {Reply{.status = 503}}}, {kUpload}},
      {"503 at the add", {.adds = {Reply{.status = 503}}}, {kUpload, kAdd}},
      {"500 at the publish",
       {.publishes = {Reply{.status = 500, .body = "unable to detached sign file"}}},
       {kUpload, kAdd, kPublish}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    server_.setScript(scriptOf(c.repository));
    const ProcessResult result = publish(kSettings);
    EXPECT_EQ(result.exit_status, 1);
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              c.lines);
  }
}

TEST_F(VerifyWiring, FailsWhenTheAddAnswerNamesNothingToCheck) {
  server_.setScript(scriptOf({.added = R"({"FailedFiles":[],"Report":{"Added":[]}})"}));
  const ProcessResult result = publish(verifying());
  EXPECT_EQ(result.out, "Post \"" + url("/api/repos/main/file/hello-1.0-1") +
                            "\": server named no added package to check");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kRemove}));
}

TEST_F(VerifyTest, RefusesEveryAddAnswerThatNamesNoPackageItCanCheck) {
  std::string many = R"({"Report":{"Added":[)";
  for (int i = 0; i < 17; ++i) many += (i == 0 ? "\"p" : ",\"p") + std::to_string(i) + " added\"";
  many += "]}}";
  const std::string huge(1u << 20, 'a');
  const auto naming = [](const std::string& refs) {
    return R"({"FailedFiles":[],"Report":{"Added":[)" + refs + "]}}";
  };
  const std::string kNoRef =
      "server named an added package that is no NAME_VERSION_ARCH reference: ";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"FailedFiles":[],"Report":{"Warnings":[],"Removed":[]}})",
       "server named no added package to check"},
      {R"({"FailedFiles":[],"Report":{"Added":["hello_1.0-1_amd64"]}})",
       "server named no added package to check"},
      {R"({"FailedFiles":[],"Added":["hello_1.0-1_amd64 added"]})",
       "server named no added package to check"},
      {"OK", "server named no added package to check"},
      {"", "server named no added package to check"},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":["conflict"],"Added":["a_1_all added"]}})",
       "server added only some files: conflict"},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":["conflict"],"Added":[]}})",
       "server added nothing: conflict"},
      {many, "server named more than 16 added packages"},
      {naming("\"" + huge + " added\""),
       "server named an added package longer than 256 bytes: " + std::string(512, 'a')},
      {naming("\"\\n" + huge + "_1_all added\""),
       "server named an added package longer than 256 bytes: \"\\n" + std::string(511, 'a') + "\""},
      {naming(R"("hello world_1.0_amd64 added")"), kNoRef + "hello world_1.0_amd64"},
      {naming(R"("hello_1.0-1_amd64 added","../x_1_all added")"), kNoRef + "../x_1_all"},
      {naming(R"("a\u0007b_1_all added")"), kNoRef + R"("a\ab_1_all")"},
      {naming(R"("\u202ellah_1_all added")"), kNoRef + R"("\u202ellah_1_all")"},
      {naming(R"("hello_1.0-1_amd64?q=x added")"), kNoRef + "hello_1.0-1_amd64?q=x"},
  };
  for (const auto& [answer, cause] : cases) {
    SCOPED_TRACE(answer.substr(0, 200));
    const std::size_t before = server_.requests().size();
    server_.setScript(scriptOf({.added = answer}));
    EXPECT_EQ(runHere(), error("Post", kAddPath, cause));
    // The reads, the upload, the add and the removal of the upload directory.
    EXPECT_EQ(server_.requests().size(), before + 5);
  }
  EXPECT_TRUE(waits_.empty());
}

TEST_F(VerifyTest, ChecksEachAddedPackageWithItsNameEncoded) {
  writeFile(run_.dir() / "libc++_1.0~rc1_all.deb", "a second package");
  server_.setScript(scriptOf(
      {.added =
           R"({"Report":{"Added":["hello_1.0-1_amd64 added","libc++_2:1.0~rc1_all added"]}})"}));
  EXPECT_EQ(runHere({{"PLUGIN_PACKAGES", "*.deb"}}), "");
  const std::string check_other = "GET /api/repos/main/packages?q=libc%2B%2B_2%3A1.0~rc1_all";
  EXPECT_EQ(requestLines(),
            afterReads({kUpload, kAdd, kPublish, kCheck, check_other, kCheck, check_other}));
}

TEST_F(VerifyTest, MakesTheThreeRequestsAgainWhenThePackageWasLostOnce) {
  server_.setScript(scriptOf({.kept = {false, true}}));
  EXPECT_EQ(runHere(), "");
  EXPECT_EQ(requestLines(),
            afterReads({kUpload, kAdd, kPublish, kCheck, kUpload, kAdd, kPublish, kCheck, kCheck}));
  EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(1000), kLook}));
}

TEST_F(VerifyTest, TellsEachDecisionAndItsWaitBeforeActingOnIt) {
  using Next = debpublish::RepairDecision::Next;
  server_.setScript(scriptOf({.kept = {false, true}}));
  EXPECT_EQ(runHere(), "");
  EXPECT_EQ(decisions_, (std::vector<Decided>{{1, Next::Check, milliseconds(0)},
                                              {1, Next::RepeatFromStart, milliseconds(1000)},
                                              {2, Next::Check, milliseconds(0)},
                                              {2, Next::LookAgain, kLook},
                                              {2, Next::Finish, milliseconds(0)}}));
}

TEST_F(VerifyTest, RepairsALossThatTheSecondLookFinds) {
  server_.setScript(scriptOf({.kept = {true, false, true}}));
  EXPECT_EQ(runHere(), "");
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kPublish, kCheck, kCheck, kUpload, kAdd,
                                        kPublish, kCheck, kCheck}));
  EXPECT_EQ(waits_, (std::vector<milliseconds>{kLook, milliseconds(2000), kLook}));
}

TEST_F(VerifyTest, KeepsRepairingALostPackageUntilTheTimeIsSpent) {
  // Each round takes a minute besides its wait: the sixth would begin past the budget.
  round_time_ = std::chrono::minutes(1);
  server_.setScript(scriptOf({.kept = {false}}));
  EXPECT_EQ(runHere(), error("Get", kCheckPath,
                             "server lost the package after adding it (6 attempts in 5 min 15 s; "
                             "pipelines publishing to this repository at once)"));
  std::vector<std::string> expected;
  for (int round = 0; round < 6; ++round)
    expected.insert(expected.end(), {kUpload, kAdd, kPublish, kCheck});
  expected.push_back(kRemove);
  EXPECT_EQ(requestLines(), afterReads(expected));
  // The backoff's ceiling doubles each time; the random source picks 1000 ms into it.
  EXPECT_EQ(waits_,
            (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(3000),
                                       milliseconds(4000), milliseconds(5000)}));
}

TEST_F(VerifyTest, MakesThePublishAloneAgainAfterAServerFailure) {
  const Reply failures[] = {
      Reply{.status = 500, .body = "rename failed"},
      Reply{.status = 503},
      Reply{.misbehave = Reply::Misbehave::CloseBeforeAnswer},
  };
  for (const Reply& failure : failures) {
    SCOPED_TRACE(failure.status);
    const std::size_t before = server_.requests().size();
    waits_.clear();
    server_.setScript(scriptOf({.publishes = {failure}}));
    EXPECT_EQ(runHere(), "");
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              afterReads({kUpload, kAdd, kPublish, kCheck, kPublish, kCheck, kCheck}));
    EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(1000), kLook}));
  }
}

TEST_F(VerifyTest, StartsAgainWhenThePublishFailedAndThePackageIsLost) {
  server_.setScript(scriptOf({.kept = {false, true}, .publishes = {Reply{.status = 500}}}));
  EXPECT_EQ(runHere(), "");
  EXPECT_EQ(requestLines(),
            afterReads({kUpload, kAdd, kPublish, kCheck, kUpload, kAdd, kPublish, kCheck, kCheck}));
}

TEST_F(VerifyTest, ReportsTheLastPublishFailureWhenTheTimeIsSpent) {
  round_time_ = std::chrono::minutes(1);
  server_.setScript(
      scriptOf({.publishes = {Reply{.status = 500, .body = "first"}, Reply{.status = 502},
                              Reply{.status = 500}, Reply{.status = 503}, Reply{.status = 500},
                              Reply{.status = 500, .body = "busy renaming"}}}));
  EXPECT_EQ(runHere(),
            error("Put", kPublishPath,
                  "500 Internal Server Error: busy renaming (6 attempts in 5 min 15 s)"));
  std::vector<std::string> expected = {kUpload, kAdd};
  for (int round = 0; round < 6; ++round) expected.insert(expected.end(), {kPublish, kCheck});
  expected.push_back(kRemove);
  EXPECT_EQ(requestLines(), afterReads(expected));
  EXPECT_EQ(waits_.size(), 5u);
}

TEST_F(VerifyTest, StopsAtAPublishFailureThatARepeatWouldNotMend) {
  const std::pair<Reply, const char*> cases[] = {
      {Reply{.status = 404, .body = "no such publication"}, "404 Not Found: no such publication"},
      {Reply{.status = 400}, "400 Bad Request"},
      {Reply{.status = 499}, "499"},
  };
  for (const auto& [reply, cause] : cases) {
    SCOPED_TRACE(cause);
    const std::size_t before = server_.requests().size();
    server_.setScript(scriptOf({.publishes = {reply}}));
    EXPECT_EQ(runHere(), error("Put", kPublishPath, cause));
    EXPECT_EQ(server_.requests().size(), before + 6);
  }
  EXPECT_TRUE(waits_.empty());
}

TEST_F(VerifyTest, NamesTheLikelyCauseWhenTheServerCouldNotSignAnyPublish) {
  const Reply kUnsigned = {
      .status = 500,
      .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
      .body = R"({"error":"unable to update: unable to detached sign file: exit status 2"})"};
  const Reply kRename = {.status = 500, .body = "unable to rename"};
  const std::string kCause =
      R"(500 Internal Server Error: {"error":"unable to update: unable to detached sign file: )"
      R"(exit status 2"} (6 attempts in 5 min 15 s)";
  const std::string kLine =
      "the server could not sign the publication 3 times in a row: check PLUGIN_GPG_PASSWORD and "
      "the server's signing key; the repair goes on";
  const struct {
    const char* name;
    std::vector<Reply> publishes;
    std::string cause;
    std::vector<std::string> logged;  // while the repair goes on
  } cases[] = {
      {"every publish could not sign",
       std::vector<Reply>(6, kUnsigned),
       kCause + "; each time the server could not sign: check PLUGIN_GPG_PASSWORD and the "
                "server's signing key)",
       {kLine}},
      // Once the server failed otherwise, a disturbed signing is as likely as a wrong passphrase;
      // three in a row after that still name the passphrase, once.
      {"one publish failed otherwise",
       {kUnsigned, kUnsigned, kRename, kUnsigned, kUnsigned, kUnsigned},
       kCause + ")",
       {kLine}},
      {"never three in a row",
       {kUnsigned, kUnsigned, kRename, kUnsigned, kUnsigned, kRename},
       "500 Internal Server Error: unable to rename (6 attempts in 5 min 15 s)",
       {}},
  };
  round_time_ = std::chrono::minutes(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = {};
    waits_.clear();
    logged_.clear();
    const std::size_t before = server_.requests().size();
    server_.setScript(scriptOf({.publishes = c.publishes}));
    EXPECT_EQ(runHere(), error("Put", kPublishPath, c.cause));
    EXPECT_EQ(logged_, c.logged);
    std::vector<std::string> expected = {kUpload, kAdd};
    for (int round = 0; round < 6; ++round) expected.insert(expected.end(), {kPublish, kCheck});
    expected.push_back(kRemove);
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              afterReads(expected));
  }
}

TEST_F(VerifyTest, RepeatsAnUploadOrAddThatAGatewayOrABrokenConnectionFailed) {
  const Reply kClosed = {.misbehave = Reply::Misbehave::CloseBeforeAnswer};
  const struct {
    const char* name;
    std::vector<Reply> uploads;
    std::vector<Reply> adds;
    std::vector<std::string> first_round;  // the requests of the round that failed
  } cases[] = {
      {"502 at the upload", {Reply{.status = 502}}, {}, {kUpload}},
      {"503 at the upload", {Reply{.status = 503, .body = "try later"}}, {}, {kUpload}},
      {"504 at the upload", {Reply{.status = 504}}, {}, {kUpload}},
      {"connection closed at the upload", {kClosed}, {}, {kUpload}},
      {"502 at the add", {}, {Reply{.status = 502}}, {kUpload, kAdd}},
      {"503 at the add", {}, {Reply{.status = 503}}, {kUpload, kAdd}},
      {"504 at the add", {}, {Reply{.status = 504}}, {kUpload, kAdd}},
      {"connection closed at the add", {}, {kClosed}, {kUpload, kAdd}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    waits_.clear();
    decisions_.clear();
    const std::size_t before = server_.requests().size();
    server_.setScript(scriptOf({.uploads = c.uploads, .adds = c.adds}));
    EXPECT_EQ(runHere(), "");
    std::vector<std::string> expected = c.first_round;
    expected.insert(expected.end(), {kUpload, kAdd, kPublish, kCheck, kCheck});
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              afterReads(expected));
    EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(1000), kLook}));
    ASSERT_FALSE(decisions_.empty());
    EXPECT_EQ(decisions_.front(),
              (Decided{1, debpublish::RepairDecision::Next::RepeatUpload, milliseconds(1000)}));
  }
}

TEST_F(VerifyTest, StopsAtAnUploadOrAddFailureThatARepeatWouldNotMend) {
  const struct {
    const char* name;
    std::vector<Reply> uploads;
    std::vector<Reply> adds;
    std::string error;
    std::vector<std::string> lines;  // after the reads
  } cases[] = {
      // Nothing was uploaded: there is no directory to remove.
      {"500 at the upload",
       {Reply{.status = 500, .body = "disk full"}},
       {},
       "Post \"" + url("/api/files/hello-1.0-1") + "\": 500 Internal Server Error: disk full",
       {kUpload}},
      {"413 at the upload",
       {Reply{.status = 413}},
       {},
       "Post \"" + url("/api/files/hello-1.0-1") + "\": 413 Content Too Large",
       {kUpload}},
      {"500 at the add",
       {},
       {Reply{.status = 500, .body = "database locked"}},
       error("Post", kAddPath, "500 Internal Server Error: database locked"),
       {kUpload, kAdd, kRemove}},
      {"404 at the add",
       {},
       {Reply{.status = 404}},
       error("Post", kAddPath, "404 Not Found"),
       {kUpload, kAdd, kRemove}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    server_.setScript(scriptOf({.uploads = c.uploads, .adds = c.adds}));
    EXPECT_EQ(runHere(), c.error);
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              afterReads(c.lines));
  }
  EXPECT_TRUE(waits_.empty());
}

TEST_F(VerifyTest, ReportsTheLastUploadOrAddFailureWhenTheTimeIsSpent) {
  const struct {
    const char* name;
    Repository repository;
    std::string error;
    std::vector<std::string> round;
  } cases[] = {
      {"the upload",
       {.uploads = std::vector<Reply>(6, Reply{.status = 503})},
       "Post \"" + url("/api/files/hello-1.0-1") +
           "\": 503 Service Unavailable (6 attempts in 5 min 15 s)",
       {kUpload}},
      {"the add",
       {.adds = std::vector<Reply>(6, Reply{.status = 502, .body = "bad gateway"})},
       error("Post", kAddPath, "502 Bad Gateway: bad gateway (6 attempts in 5 min 15 s)"),
       {kUpload, kAdd}},
  };
  round_time_ = std::chrono::minutes(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = {};
    waits_.clear();
    const std::size_t before = server_.requests().size();
    server_.setScript(scriptOf(c.repository));
    EXPECT_EQ(runHere(), c.error);
    std::vector<std::string> expected;
    for (int round = 0; round < 6; ++round) {
      expected.insert(expected.end(), c.round.begin(), c.round.end());
    }
    // An upload passed: its directory is removed.
    if (c.round.size() > 1) expected.push_back(kRemove);
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              afterReads(expected));
    EXPECT_EQ(waits_.size(), 5u);
  }
}

TEST_F(VerifyTest, RemovesTheUploadDirectoryWithABareDeleteAndKeepsTheRunsErrorWhateverItGets) {
  const std::string kFailed = error("Put", kPublishPath, "404 Not Found: no such publication");
  const std::string kLeft = "left the upload directory hello-1.0-1 on the server: Delete \"" +
                            url("/api/files/hello-1.0-1") + "\": ";
  const struct {
    Reply removal;
    std::string note;  // on the log with PLUGIN_DEBUG; none when the removal passed
  } cases[] = {
      {json("{}"), ""},
      {Reply{.status = 500, .body = "cannot remove"},
       kLeft + "500 Internal Server Error: cannot remove"},
      {Reply{.status = 404}, kLeft + "404 Not Found"},
      {Reply{.misbehave = Reply::Misbehave::CloseBeforeAnswer},
       kLeft + "connection closed before a response arrived"},
  };
  for (const auto& [removal, note] : cases) {
    SCOPED_TRACE(removal.status);
    const std::size_t before = server_.requests().size();
    logged_.clear();
    server_.setScript(scriptOf(
        {.publishes = {Reply{.status = 404, .body = "no such publication"}}, .removal = removal}));
    EXPECT_EQ(runHere({{"PLUGIN_DEBUG", "true"}}), kFailed);
    EXPECT_EQ(std::count(logged_.begin(), logged_.end(), note), note.empty() ? 0 : 1);
    EXPECT_FALSE(logged_.empty());
    EXPECT_EQ(std::count_if(logged_.begin(), logged_.end(),
                            [](const std::string& line) { return line.starts_with("left "); }),
              note.empty() ? 0 : 1);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 6);
    const RecordedRequest& remove = requests.back();
    EXPECT_EQ(remove.method + " " + remove.target, kRemove);
    EXPECT_EQ(remove.headerCount("Content-Length"), 0);
    EXPECT_EQ(remove.headerCount("Content-Type"), 0);
    EXPECT_EQ(remove.body, "");
  }
}

TEST_F(VerifyTest, ReadsTheRepositoryAndThePublicationBeforeItUploads) {
  const Reply kUnauthorized = {.status = 401, .body = R"({"error":"authorization required"})"};
  const struct {
    const char* name;
    Env changes;
    std::string error;
    std::vector<std::string> lines;
  } cases[] = {
      {"wrong credentials",
       {{"PLUGIN_APT_PASSWORD", "guessed"}},
       error(
           "Get", "/api/repos/main",
           R"(check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 Unauthorized: {"error":"authorization required"})"),
       {kReadRepo}},
      {"another repository",
       {{"PLUGIN_REPO", "other"}},
       error("Get", "/api/repos/other", "404 Not Found"),
       {"GET /api/repos/other"}},
      {"another distribution",
       {{"PLUGIN_DISTRO", "testing"}},
       error("Get", "/api/publish",
             "no publication s3:main:debian/testing on the server; it has s3:main:debian/stable"),
       {kReadRepo, kReadPublications}},
      {"another folder",
       {{"PLUGIN_FOLDER", "ubuntu"}},
       error("Get", "/api/publish",
             "no publication s3:main:ubuntu/stable on the server; it has s3:main:debian/stable"),
       {kReadRepo, kReadPublications}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    server_.setScript(
        [script = scriptOf({}), kUnauthorized](const RecordedRequest& request, int index) {
          if (request.header("Authorization") != "Basic dXNlcjpzZWNyZXQ=") return kUnauthorized;
          if (request.target == "/api/repos/other") return Reply{.status = 404};
          return script(request, index);
        });
    Env env = c.changes;
    env.emplace("PLUGIN_APT_USERNAME", "user");
    env.emplace("PLUGIN_APT_PASSWORD", "secret");
    EXPECT_EQ(runHere(env), c.error);
    const std::vector<std::string> lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              c.lines);
  }
  EXPECT_TRUE(waits_.empty());
}

class VerifyHttp1Test : public VerifyTest {
 protected:
  VerifyHttp1Test() : VerifyTest({.protocol = Protocol::Http1}) {}
};

TEST_F(VerifyHttp1Test, StopsAtAPublishAnswerCutOffInItsBody) {
  server_.setScript(scriptOf({.publishes = {Reply{.body = std::string(1000, 'x'),
                                                  .misbehave = Reply::Misbehave::CloseMidBody}}}));
  EXPECT_EQ(runHere(), "transfer closed with 500 bytes remaining to read");
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kPublish, kRemove}));
  EXPECT_TRUE(waits_.empty());
}

TEST_F(VerifyTest, StopsAtACheckThatGetsNoPackageList) {
  const std::pair<Reply, const char*> cases[] = {
      {json(R"({"packages":[]})"), "server answered the package query with no JSON array"},
      {json("not json"), "server answered the package query with no JSON array"},
      {json(std::string(200000, '[') + std::string(200000, ']')),
       "server answered with JSON nested more than 64 levels deep"},
      {Reply{.status = 404, .body = "local repo with name main not found"},
       "404 Not Found: local repo with name main not found"},
  };
  for (const auto& [reply, cause] : cases) {
    SCOPED_TRACE(cause);
    const std::size_t before = server_.requests().size();
    server_.setScript(
        [script = scriptOf({}), reply = reply](const RecordedRequest& request, int index) {
          return request.target.starts_with("/api/repos/main/packages") ? reply
                                                                        : script(request, index);
        });
    EXPECT_EQ(runHere(), error("Get", kCheckPath, cause));
    EXPECT_EQ(server_.requests().size(), before + 7);
  }
}

TEST_F(VerifyTest, ReportsThePublishFailureWhenTheCheckAfterItFails) {
  server_.setScript([script = scriptOf({.publishes = {Reply{.status = 500, .body = "rename"}}})](
                        const RecordedRequest& request, int index) {
    // A 500: a check that a restarting server failed (a 502, 503 or 504) is made again.
    return request.target.starts_with("/api/repos/main/packages") ? Reply{.status = 500}
                                                                  : script(request, index);
  });
  EXPECT_EQ(runHere(), error("Put", kPublishPath, "500 Internal Server Error: rename"));
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kPublish, kCheck, kRemove}));
  EXPECT_TRUE(waits_.empty());
}

}  // namespace
}  // namespace e2e
