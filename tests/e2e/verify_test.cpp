// PLUGIN_VERIFY: the reads before the upload, the check after the publish, the repairs when the
// server lost the package or failed a request, and the removal of the upload directory after a
// failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/run.h"
#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"
#include "env_of.h"
#include "https_server/pki.h"
#include "util/limits.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using testsupport::Protocol;
using testsupport::RecordedRequest;
using testsupport::Reply;

// Each constant is a request as "METHOD TARGET". The same text picks the request whose reply a
// test replaces and stands in the expected list of requests, so both uses stay in step.
const std::string kUpload = lines::upload();
const std::string kAdd = lines::add();
const std::string kPublish = lines::publish();
const std::string kCheck = lines::check();
const std::string kRemove = lines::removeUpload();

// The lines of a run: the two reads before the upload, then `lines`.
std::vector<std::string> afterReads(const std::vector<std::string>& lines) {
  // The reads are those of the default repository. A run against another one has to build its list
  // from `targetReads` with that name.
  std::vector<std::string> sent = lines::targetReads();
  sent.insert(sent.end(), lines.begin(), lines.end());
  return sent;
}

// `emplace` keeps a PLUGIN_VERIFY that the caller already set, so a test can still pass its own
// value through here.
Env verifying(Env extra = {}) {
  extra.emplace("PLUGIN_VERIFY", "true");
  return extra;
}

// Runs in this process, where the waits before repeats are recorded instead of slept and move a
// clock of the test's own on, by the wait and `round_time_`; the random source gives 0, 1000,
// 2000 and so on.
class VerifyTest : public StandinTest {
 protected:
  explicit VerifyTest(standin::Options options = {}, Protocol protocol = Protocol::Both)
      : StandinTest(std::move(options), protocol) {}

  debpublish::Error runHere(Env extra = {}) {
    Env settings = env(verifying(std::move(extra)));
    settings.emplace("SSL_CERT_FILE", testsupport::Pki::instance().ca_file);
    debpublish::RunOptions options;
    // The value depends on how many waits were recorded, so a repeat's wait can be foretold. The
    // expected waits are 1000 ms plus this value: 1000 ms with no wait before it, 2000 ms after
    // one, 3000 ms after two.
    options.repair_clock.random = [this] {
      return static_cast<std::uint32_t>(1000 * waits_.size());
    };
    // Time passes here and nowhere else. A round's own duration is therefore added to the wait
    // that follows it, and a round with no wait after it takes no time on this clock.
    options.repair_clock.wait = [this](milliseconds wait) {
      waits_.push_back(wait);
      clock_ += wait + round_time_;
    };
    // The clock starts at the epoch of `steady_clock` and stands still between waits, so the
    // elapsed time in an error text comes out the same on any machine.
    options.repair_clock.now = [this] { return std::chrono::steady_clock::time_point() + clock_; };
    // Keeps the parts of a decision that the tests compare, among them the wait that was decided
    // on, which is zero for a step that follows at once.
    options.repair_clock.decided = [this](const debpublish::RoundSeen& seen,
                                          const debpublish::RepairDecision& decision) {
      decisions_.push_back({seen.attempts, decision.next, decision.wait});
    };
    options.log = [this](std::string_view line) { logged_.emplace_back(line); };
    options.dir = run_.dir();
    return debpublish::run(envOf(settings), options).error;
  }

  // The text of the failed request of `line` ("METHOD TARGET"): `Method "URL": cause`.
  std::string error(const std::string& line, std::string_view cause) const {
    return named(line) + ": " + std::string(cause);
  }

  // The defaulted comparison lets a whole list of decisions be checked with one EXPECT_EQ, order
  // included.
  struct Decided {
    int attempts;
    debpublish::RepairDecision::Next next;
    milliseconds wait;
    bool operator==(const Decided&) const = default;
  };

  // Both a record and an input: the random source reads its size. A test that runs several cases
  // clears it before each, or the later cases would get longer waits than the first.
  std::vector<milliseconds> waits_;
  milliseconds clock_{0};
  // Zero unless a test wants the repair's time to run out. With a minute here, five repeats are
  // enough to reach the end.
  milliseconds round_time_{0};
  std::vector<Decided> decisions_;
  std::vector<std::string> logged_;  // the lines of the run's log
};

// Taken from the program's own limits, so the expected waits follow when that limit changes.
const milliseconds kLook = debpublish::limits::kSecondLookWait;

// A server that forgets the package of its first add, or of every add, while it answers that it
// added it.
class VerifyLostOnceTest : public VerifyTest {
 protected:
  VerifyLostOnceTest() : VerifyTest({.lose_added = 1}) {}
};
class VerifyLostAlwaysTest : public VerifyTest {
 protected:
  // No value means no limit on the number of adds that are lost, so no repair can succeed.
  VerifyLostAlwaysTest() : VerifyTest({.lose_added = std::nullopt}) {}
};

// A server that expects Basic credentials.
const standin::Options kWithCredentials = {.user = "user", .password = "secret"};
const Env kCredentials = {{"PLUGIN_APT_USERNAME", "user"}, {"PLUGIN_APT_PASSWORD", "secret"}};

// Runs the program itself, with real waits, over one protocol at a time. `StandinTest` is a gtest
// fixture already, so the parameter comes in through `WithParamInterface`; `TestWithParam` would
// add a second `Test` base.
class VerifyOverProtocol : public StandinTest, public ::testing::WithParamInterface<Protocol> {
 protected:
  // `GetParam` is a static member, so it can be called here although the parameter's base class is
  // constructed after `StandinTest`.
  VerifyOverProtocol() : StandinTest(kWithCredentials, GetParam()) {}
};

TEST_P(VerifyOverProtocol, ChecksThePackageOnTheSameConnectionWithTheSameCredentials) {
  // The first answer sets a cookie, which every request after it sends back.
  server_.setOverride([](const RecordedRequest& request,
                         const standin::Server::Real& real) -> std::optional<Reply> {
    if (lineOf(request) != lines::repository()) return std::nullopt;
    Reply reply = real();
    reply.headers.push_back({"Set-Cookie", "session=abc; Path=/; Secure"});
    return reply;
  });
  const ProcessResult result = publish(verifying(kCredentials));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  // The second look comes a while after the first check, on the same connection still.
  EXPECT_EQ(requestLines(), lines::run({.verify = true}));
  const auto requests = server_.requests();
  // Two reads, upload, add, publish, check and second look make seven. The assertion ends the test
  // here if there are fewer, because index 6 is read below.
  ASSERT_EQ(requests.size(), 7u);
  for (const RecordedRequest& request : requests) EXPECT_EQ(request.connection, 1);
  // The second look is the last request, so it shows that the cookie and the credentials still go
  // along after the wait.
  const RecordedRequest& check = requests[6];
  EXPECT_EQ(check.header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(check.header("Cookie"), "session=abc");
  EXPECT_EQ(check.header("Accept-Encoding"), "gzip");
  // A request without a body must not announce one, neither by a length nor by a type.
  EXPECT_EQ(check.headerCount("Content-Length"), 0);
  EXPECT_EQ(check.headerCount("Content-Type"), 0);
  EXPECT_EQ(check.body, "");
}

INSTANTIATE_TEST_SUITE_P(Protocols, VerifyOverProtocol,
                         ::testing::Values(Protocol::Http1, Protocol::Http2), protocolName);

// Runs of the program itself.
using VerifyWiring = VerifyTest;

TEST_F(VerifyWiring, ChecksForTrueInAnyCaseAndRefusesWhatIsNoFlag) {
  // A server that keeps the package: the two reads before the upload, then a check and its
  // second look after the publish, are four more requests.
  enum class Then { ThreeRequests, Check, Refused };
  // The case of the letters does not matter, but blanks are not trimmed and other words for yes
  // are not taken: "true " with its trailing blank is refused.
  const std::pair<const char*, Then> cases[] = {
      {"", Then::ThreeRequests}, {"false", Then::ThreeRequests}, {"FALSE", Then::ThreeRequests},
      {"TRUE", Then::Check},     {"yes", Then::Refused},         {"1", Then::Refused},
      {"true ", Then::Refused},
  };
  for (const auto& [value, then] : cases) {
    SCOPED_TRACE(value);
    // The server's record grows over the whole test. Remembering its size lets
    // `requestLines(before)` give the requests of this case alone.
    const std::size_t before = server_.requests().size();
    Env settings;
    // The empty value stands for a variable that is not set at all, not for one set to nothing.
    if (*value != '\0') settings.emplace("PLUGIN_VERIFY", value);
    const ProcessResult result = publish(settings);
    switch (then) {
      case Then::ThreeRequests:
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(requestLines(before), lines::run());
        break;
      case Then::Check:
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(requestLines(before), lines::run({.verify = true}));
        break;
      case Then::Refused:
        EXPECT_EQ(result.out,
                  "PLUGIN_VERIFY is \"" + std::string(value) + "\": set it to true or false");
        EXPECT_EQ(result.exit_status, 1);
        // The setting is refused before the first request, so a mistyped flag leaves the server
        // untouched.
        EXPECT_EQ(requestLines(before), std::vector<std::string>{});
        break;
    }
  }
}

// Each case ends at the request that failed. Even the 503 and the publish's 500, which a run with
// the check repeats, end this run at once, and an upload that passed is left where it is.
TEST_F(VerifyWiring, WithoutTheCheckNeitherReadsFirstNorRepeatsNorRemovesAfterAFailure) {
  const struct {
    const char* name;
    Replies server;
    std::vector<std::string> lines;
  } cases[] = {
      {"503 at the upload", Replies().on(kUpload, {Reply{.status = 503}}), {kUpload}},
      {"503 at the add", Replies().on(kAdd, {Reply{.status = 503}}), {kUpload, kAdd}},
      {"500 at the publish",
       Replies().on(kPublish, {Reply{.status = 500, .body = "unable to detached sign file"}}),
       {kUpload, kAdd, kPublish}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    reply(c.server);
    const ProcessResult result = publish();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(requestLines(before), c.lines);
  }
}

// The add is answered with 200 and no failed file, yet there is nothing that a later check could
// look for. The run therefore stops before the publish and removes what it uploaded.
TEST_F(VerifyWiring, FailsWhenTheAddAnswerNamesNothingToCheck) {
  reply(Replies().on(kAdd, {jsonText(200, R"({"FailedFiles":[],"Report":{"Added":[]}})")}));
  const ProcessResult result = publish(verifying());
  EXPECT_EQ(result.out, error(kAdd, "server named no added package to check"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kRemove}));
}

TEST_F(VerifyTest, RefusesEveryAddAnswerThatNamesNoPackageItCanCheck) {
  std::string many = R"({"Report":{"Added":[)";
  // Makes the entries "p0 added" to "p16 added", 17 in all and so one above the limit. None of
  // them is a valid reference, yet the expected error is about their number: the count is judged
  // before the names.
  for (int i = 0; i < 17; ++i) many += (i == 0 ? "\"p" : ",\"p") + std::to_string(i) + " added\"";
  many += "]}}";
  // One MiB, far above the 256 bytes a reference may have. The expected errors quote its first 512
  // bytes, so a hostile or broken answer cannot flood the output.
  const std::string huge(1u << 20, 'a');
  // Takes the entries as raw JSON, quotes and escapes included, so a case can name a control
  // character the way a server would send it.
  const auto naming = [](const std::string& refs) {
    return R"({"FailedFiles":[],"Report":{"Added":[)" + refs + "]}}";
  };
  const std::string kNoRef =
      "server named an added package that is no NAME_VERSION_ARCH reference: ";
  // An entry counts only inside "Report" and with " added" at its end. One bad reference fails the
  // run even next to a good one. Text with control or direction characters is quoted and escaped,
  // and the cut counts bytes before escaping: a line feed and 511 letters make the 512.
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
    // Some answers are longer than a MiB, so the trace shows only their beginning.
    SCOPED_TRACE(answer.substr(0, 200));
    const std::size_t before = server_.requests().size();
    reply(Replies().on(kAdd, {jsonText(200, answer)}));
    EXPECT_EQ(runHere(), error(kAdd, cause));
    // The add had passed by its status, so there is an upload directory to remove, but no publish
    // was made.
    EXPECT_EQ(requestLines(before), afterReads({kUpload, kAdd, kRemove}));
  }
  // The list is not cleared between the cases, so this one look covers them all: no such answer
  // led to a repeat.
  EXPECT_TRUE(waits_.empty());
}

TEST_F(VerifyTest, ChecksEachAddedPackageWithItsNameEncoded) {
  // The server names the second package by its control fields, with the epoch that its file name
  // leaves out.
  writeFile(run_.dir() / "libc++_1.0~rc1_all.deb",
            builtPackage({.name = "libc++", .version = "2:1.0~rc1", .architecture = "all"}));
  EXPECT_EQ(runHere({{"PLUGIN_PACKAGES", "*.deb"}}), "");
  // The plus signs and the colon of the epoch are percent-encoded, while the tilde is an
  // unreserved character in a URL and stays as it is.
  const std::string check_other = lines::check("libc%2B%2B_2%3A1.0~rc1_all");
  // Both files go out in one upload and one add. The second look begins only after each package
  // was checked once, so the checks come in pairs.
  EXPECT_EQ(requestLines(),
            afterReads({kUpload, kAdd, kPublish, kCheck, check_other, kCheck, check_other}));
}

TEST_F(VerifyLostOnceTest, MakesTheThreeRequestsAgainWhenThePackageWasLostOnce) {
  EXPECT_EQ(runHere(), "");
  // The repair starts at the upload and not at the two reads, which are made once per run. The
  // last two checks are the check of the second round and its second look.
  EXPECT_EQ(requestLines(),
            afterReads({kUpload, kAdd, kPublish, kCheck, kUpload, kAdd, kPublish, kCheck, kCheck}));
  EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(1000), kLook}));
}

TEST_F(VerifyLostOnceTest, TellsEachDecisionAndItsWaitBeforeActingOnIt) {
  using Next = debpublish::RepairDecision::Next;
  EXPECT_EQ(runHere(), "");
  // The first number counts the rounds begun, so it rises to 2 after the decision to repeat. Just
  // two decisions carry a wait, the repeat and the second look, and these are the two waits the
  // test above records.
  EXPECT_EQ(decisions_, (std::vector<Decided>{{1, Next::Check, milliseconds(0)},
                                              {1, Next::RepeatFromStart, milliseconds(1000)},
                                              {2, Next::Check, milliseconds(0)},
                                              {2, Next::LookAgain, kLook},
                                              {2, Next::Finish, milliseconds(0)}}));
}

TEST_F(VerifyTest, RepairsALossThatTheSecondLookFinds) {
  // The first check finds the package, the second look finds it gone.
  reply(Replies().on(kCheck, {std::nullopt, jsonText(200, "[]")}));
  EXPECT_EQ(runHere(), "");
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kPublish, kCheck, kCheck, kUpload, kAdd,
                                        kPublish, kCheck, kCheck}));
  // The repeat waits 2000 ms and not 1000 ms because the second look's wait was recorded before
  // it, so the random source gave 1000.
  EXPECT_EQ(waits_, (std::vector<milliseconds>{kLook, milliseconds(2000), kLook}));
}

TEST_F(VerifyLostAlwaysTest, KeepsRepairingALostPackageUntilTheTimeIsSpent) {
  // Each round takes a minute besides its wait: the sixth would begin past the budget.
  round_time_ = std::chrono::minutes(1);
  // Five waits pass between six rounds: 1 + 2 + 3 + 4 + 5 s and a minute with each make 315 s, the
  // 5 min 15 s of the text.
  EXPECT_EQ(runHere(), error(kCheck,
                             "server lost the package after adding it (6 attempts in 5 min 15 s; "
                             "pipelines publishing to this repository at once)"));
  // Each round is a full one, since a lost package has to be uploaded again. The directory is
  // removed once, after the last round, not between rounds.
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

// The check is made even after a failed publish, to learn whether the added package is still
// there. As it is, the publish alone is repeated, and the upload and the add are spared.
TEST_F(VerifyTest, MakesThePublishAloneAgainAfterAServerFailure) {
  const Reply kClosed = {.misbehave = Reply::Misbehave::CloseBeforeAnswer};
  // In the last case the server did its work before the connection closed. The run cannot tell
  // that from a publish that never happened, so it publishes again.
  const std::pair<const char*, Replies> cases[] = {
      {"500", Replies().on(kPublish, {Reply{.status = 500, .body = "rename failed"}})},
      {"503", Replies().on(kPublish, {Reply{.status = 503}})},
      {"connection closed", Replies().on(kPublish, {kClosed})},
      {"connection closed after the server published", Replies().afterWork(kPublish, {kClosed})},
  };
  for (const auto& [name, server] : cases) {
    SCOPED_TRACE(name);
    const std::size_t before = server_.requests().size();
    waits_.clear();
    reply(server);
    EXPECT_EQ(runHere(), "");
    EXPECT_EQ(requestLines(before),
              afterReads({kUpload, kAdd, kPublish, kCheck, kPublish, kCheck, kCheck}));
    EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(1000), kLook}));
  }
}

// Here the check after the failed publish finds the package gone. Repeating the publish alone
// would publish without it, so the loss decides and the repair starts at the upload.
TEST_F(VerifyLostOnceTest, StartsAgainWhenThePublishFailedAndThePackageIsLost) {
  reply(Replies().on(kPublish, {Reply{.status = 500}}));
  EXPECT_EQ(runHere(), "");
  EXPECT_EQ(requestLines(),
            afterReads({kUpload, kAdd, kPublish, kCheck, kUpload, kAdd, kPublish, kCheck, kCheck}));
}

TEST_F(VerifyTest, ReportsTheLastPublishFailureWhenTheTimeIsSpent) {
  round_time_ = std::chrono::minutes(1);
  // Six turns, one for each attempt. The bodies of the first and the last differ, so the error
  // shows which failure was kept.
  reply(Replies().on(kPublish, {Reply{.status = 500, .body = "first"}, Reply{.status = 502},
                                Reply{.status = 500}, Reply{.status = 503}, Reply{.status = 500},
                                Reply{.status = 500, .body = "busy renaming"}}));
  EXPECT_EQ(runHere(),
            error(kPublish, "500 Internal Server Error: busy renaming (6 attempts in 5 min 15 s)"));
  // The check finds the package in each round, so the upload and the add are made once and only
  // the publish and its check repeat.
  std::vector<std::string> expected = {kUpload, kAdd};
  for (int round = 0; round < 6; ++round) expected.insert(expected.end(), {kPublish, kCheck});
  expected.push_back(kRemove);
  EXPECT_EQ(requestLines(), afterReads(expected));
  EXPECT_EQ(waits_.size(), 5u);
}

// A status below 500 puts the fault in the request, so it is neither checked nor repeated. 499 is
// the value just under that border; it has no reason phrase, so the text is the number alone.
TEST_F(VerifyTest, StopsAtAPublishFailureThatARepeatWouldNotMend) {
  const std::pair<Reply, const char*> cases[] = {
      {Reply{.status = 404, .body = "no such publication"}, "404 Not Found: no such publication"},
      {Reply{.status = 400}, "400 Bad Request"},
      {Reply{.status = 499}, "499"},
  };
  for (const auto& [failure, cause] : cases) {
    SCOPED_TRACE(cause);
    const std::size_t before = server_.requests().size();
    reply(Replies().on(kPublish, {failure}));
    EXPECT_EQ(runHere(), error(kPublish, cause));
    EXPECT_EQ(requestLines(before), afterReads({kUpload, kAdd, kPublish, kRemove}));
  }
  EXPECT_TRUE(waits_.empty());
}

// A server whose signing key has a passphrase: a publish that sends another fails to sign, as
// one whose signing is disturbed does.
class VerifySigningTest : public VerifyTest {
 protected:
  VerifySigningTest() : VerifyTest({.passphrase = "right"}) {}
};

TEST_F(VerifySigningTest, NamesTheLikelyCauseWhenTheServerCouldNotSignAnyPublish) {
  const std::optional<Reply> kUnsigned;  // the stand-in's own: it could not sign
  const std::optional<Reply> kRename = Reply{.status = 500, .body = "unable to rename"};
  // The parenthesis before the closing quote ends the raw string and is not part of the text.
  // `kCause` thus ends inside an open parenthesis, which each case closes, the first one after a
  // further remark.
  const std::string kCause =
      R"(500 Internal Server Error: {"error":"unable to update: unable to detached sign file: )"
      R"(exit status 2"} (6 attempts in 5 min 15 s)";
  // A line for the log, written during the repair, so that someone watching learns of a wrong
  // passphrase before the time is spent.
  const std::string kLine =
      "the server could not sign the publication 3 times in a row: check PLUGIN_GPG_PASSWORD and "
      "the server's signing key; the repair goes on";
  const struct {
    const char* name;
    std::vector<Replies::Turn> publishes;
    std::string cause;
    std::vector<std::string> logged;  // while the repair goes on
  } cases[] = {
      {"every publish could not sign",
       {},
       kCause + "; each time the server could not sign: check PLUGIN_GPG_PASSWORD and the "
                "server's signing key)",
       {kLine}},
      // Once the server failed otherwise, a disturbed signing is as likely as a wrong passphrase;
      // three in a row after that still name the passphrase, once.
      {"one publish failed otherwise", {kUnsigned, kUnsigned, kRename}, kCause + ")", {kLine}},
      {"never three in a row",
       {kUnsigned, kUnsigned, kRename, kUnsigned, kUnsigned, kRename},
       "500 Internal Server Error: unable to rename (6 attempts in 5 min 15 s)",
       {}},
  };
  round_time_ = std::chrono::minutes(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the same clock, the same random values and an empty log, since all
    // three would carry over from the case before.
    clock_ = {};
    waits_.clear();
    logged_.clear();
    const std::size_t before = server_.requests().size();
    reply(Replies().on(kPublish, c.publishes));
    EXPECT_EQ(runHere({{"PLUGIN_GPG_PASSWORD", "guessed"}}), error(kPublish, c.cause));
    EXPECT_EQ(logged_, c.logged);
    std::vector<std::string> expected = {kUpload, kAdd};
    for (int round = 0; round < 6; ++round) expected.insert(expected.end(), {kPublish, kCheck});
    expected.push_back(kRemove);
    EXPECT_EQ(requestLines(before), afterReads(expected));
  }
}

// A failed upload or add leaves nothing to check, so the run goes straight to the repeat. That
// begins at the upload even when only the add failed.
TEST_F(VerifyTest, RepeatsAnUploadOrAddThatAGatewayOrABrokenConnectionFailed) {
  const Reply kClosed = {.misbehave = Reply::Misbehave::CloseBeforeAnswer};
  const struct {
    const char* name;
    Replies server;
    std::vector<std::string> first_round;  // the requests of the round that failed
  } cases[] = {
      {"502 at the upload", Replies().on(kUpload, {Reply{.status = 502}}), {kUpload}},
      {"503 at the upload",
       Replies().on(kUpload, {Reply{.status = 503, .body = "try later"}}),
       {kUpload}},
      {"504 at the upload", Replies().on(kUpload, {Reply{.status = 504}}), {kUpload}},
      {"connection closed at the upload", Replies().on(kUpload, {kClosed}), {kUpload}},
      {"connection closed after the server stored the upload",
       Replies().afterWork(kUpload, {kClosed}),
       {kUpload}},
      {"502 at the add", Replies().on(kAdd, {Reply{.status = 502}}), {kUpload, kAdd}},
      {"503 at the add", Replies().on(kAdd, {Reply{.status = 503}}), {kUpload, kAdd}},
      {"504 at the add", Replies().on(kAdd, {Reply{.status = 504}}), {kUpload, kAdd}},
      {"connection closed at the add", Replies().on(kAdd, {kClosed}), {kUpload, kAdd}},
      // A proxy's timeout while the server went on and added the package.
      {"504 after the server added",
       Replies().afterWork(kAdd, {Reply{.status = 504}}),
       {kUpload, kAdd}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    waits_.clear();
    decisions_.clear();
    const std::size_t before = server_.requests().size();
    reply(c.server);
    EXPECT_EQ(runHere(), "");
    // The failed round comes first, then a complete one with its second look.
    std::vector<std::string> expected = c.first_round;
    expected.insert(expected.end(), {kUpload, kAdd, kPublish, kCheck, kCheck});
    EXPECT_EQ(requestLines(before), afterReads(expected));
    EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(1000), kLook}));
    // Calling `front` on an empty vector is undefined, so the test must stop here if no decision
    // was recorded.
    ASSERT_FALSE(decisions_.empty());
    EXPECT_EQ(decisions_.front(),
              (Decided{1, debpublish::RepairDecision::Next::RepeatUpload, milliseconds(1000)}));
  }
}

// A 500 ends the run at the upload and at the add, whereas 502, 503 and 504 are repeated there.
// The publish differs: there a 500 is repeated too.
TEST_F(VerifyTest, StopsAtAnUploadOrAddFailureThatARepeatWouldNotMend) {
  const struct {
    const char* name;
    Replies server;
    std::string error;
    std::vector<std::string> lines;  // after the reads
  } cases[] = {
      // Nothing was uploaded: there is no directory to remove.
      {"500 at the upload",
       Replies().on(kUpload, {Reply{.status = 500, .body = "disk full"}}),
       error(kUpload, "500 Internal Server Error: disk full"),
       {kUpload}},
      {"413 at the upload",
       Replies().on(kUpload, {Reply{.status = 413}}),
       error(kUpload, "413 Content Too Large"),
       {kUpload}},
      {"500 at the add",
       Replies().on(kAdd, {Reply{.status = 500, .body = "database locked"}}),
       error(kAdd, "500 Internal Server Error: database locked"),
       {kUpload, kAdd, kRemove}},
      {"404 at the add",
       Replies().on(kAdd, {Reply{.status = 404}}),
       error(kAdd, "404 Not Found"),
       {kUpload, kAdd, kRemove}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    reply(c.server);
    EXPECT_EQ(runHere(), c.error);
    EXPECT_EQ(requestLines(before), afterReads(c.lines));
  }
  EXPECT_TRUE(waits_.empty());
}

TEST_F(VerifyTest, ReportsTheLastUploadOrAddFailureWhenTheTimeIsSpent) {
  // Each case prepares the same failure six times, one for each attempt, so that no round gets
  // past it. As no check is reached, the recorded waits are those before the repeats.
  const struct {
    const char* name;
    Replies server;
    std::string error;
    std::vector<std::string> round;
  } cases[] = {
      {"the upload",
       Replies().on(kUpload, std::vector<Replies::Turn>(6, Reply{.status = 503})),
       error(kUpload, "503 Service Unavailable (6 attempts in 5 min 15 s)"),
       {kUpload}},
      {"the add",
       Replies().on(kAdd,
                    std::vector<Replies::Turn>(6, Reply{.status = 502, .body = "bad gateway"})),
       error(kAdd, "502 Bad Gateway: bad gateway (6 attempts in 5 min 15 s)"),
       {kUpload, kAdd}},
  };
  round_time_ = std::chrono::minutes(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = {};
    waits_.clear();
    const std::size_t before = server_.requests().size();
    reply(c.server);
    EXPECT_EQ(runHere(), c.error);
    std::vector<std::string> expected;
    for (int round = 0; round < 6; ++round) {
      expected.insert(expected.end(), c.round.begin(), c.round.end());
    }
    // An upload passed: its directory is removed.
    if (c.round.size() > 1) expected.push_back(kRemove);
    EXPECT_EQ(requestLines(before), afterReads(expected));
    EXPECT_EQ(waits_.size(), 5u);
  }
}

TEST_F(VerifyTest, RemovesTheUploadDirectoryWithABareDeleteAndKeepsTheRunsErrorWhateverItGets) {
  const std::string kFailed = error(kPublish, "404 Not Found: no such publication");
  // An empty cause gives the text up to the colon and the blank after it, to which each case adds
  // what the removal got.
  const std::string kLeft =
      "left the upload directory hello-1.0-1 on the server: " + error(kRemove, "");
  // A 404 at the publish ends the run without a repeat, so the removal follows directly. Whatever
  // the removal gets must not replace that error: it goes to the log alone.
  const struct {
    const char* name;
    std::vector<Replies::Turn> removal;  // none: the stand-in's own
    std::string note;  // on the log with PLUGIN_DEBUG; none when the removal passed
  } cases[] = {
      {"removed", {}, ""},
      {"500",
       {Reply{.status = 500, .body = "cannot remove"}},
       kLeft + "500 Internal Server Error: cannot remove"},
      {"404", {Reply{.status = 404}}, kLeft + "404 Not Found"},
      {"connection closed",
       {Reply{.misbehave = Reply::Misbehave::CloseBeforeAnswer}},
       kLeft + "connection closed before a response arrived"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    logged_.clear();
    reply(Replies()
              .on(kPublish, {Reply{.status = 404, .body = "no such publication"}})
              .on(kRemove, c.removal));
    EXPECT_EQ(runHere({{"PLUGIN_DEBUG", "true"}}), kFailed);
    // With a note, exactly one line equals it. The count of lines that start with "left " below
    // makes sure that there is no second note with another text, and no note at all when the
    // removal passed.
    EXPECT_EQ(std::count(logged_.begin(), logged_.end(), c.note), c.note.empty() ? 0 : 1);
    // Shows that the debug log was on; otherwise a missing note would prove nothing.
    EXPECT_FALSE(logged_.empty());
    EXPECT_EQ(std::count_if(logged_.begin(), logged_.end(),
                            [](const std::string& line) { return line.starts_with("left "); }),
              c.note.empty() ? 0 : 1);
    EXPECT_EQ(requestLines(before), afterReads({kUpload, kAdd, kPublish, kRemove}));
    const RecordedRequest remove = server_.requests().back();
    EXPECT_EQ(remove.headerCount("Content-Length"), 0);
    EXPECT_EQ(remove.headerCount("Content-Type"), 0);
    EXPECT_EQ(remove.body, "");
  }
}

class VerifyCredentialsTest : public VerifyTest {
 protected:
  VerifyCredentialsTest() : VerifyTest(kWithCredentials) {}
};

// The two reads catch wrong settings before anything is uploaded, so no case has a directory to
// remove. Credentials and repository fail at the first read; distribution and folder pass it and
// fail at the second, whose error names what the server does have.
TEST_F(VerifyCredentialsTest, ReadsTheRepositoryAndThePublicationBeforeItUploads) {
  const std::vector<std::string> reads = lines::targetReads();
  const struct {
    const char* name;
    Env changes;
    std::string error;
    std::vector<std::string> lines;
  } cases[] = {
      {"wrong credentials",
       {{"PLUGIN_APT_PASSWORD", "guessed"}},
       error(
           reads[0],
           R"(check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 Unauthorized: {"error":"authorization required"})"),
       {reads[0]}},
      {"another repository",
       {{"PLUGIN_REPO", "other"}},
       error(lines::targetReads("other")[0],
             R"(404 Not Found: {"error":"local repo with name other not found"})"),
       {lines::targetReads("other")[0]}},
      {"another distribution",
       {{"PLUGIN_DISTRO", "testing"}},
       error(reads[1],
             "no publication s3:main:debian/testing on the server; it has s3:main:debian/stable"),
       reads},
      {"another folder",
       {{"PLUGIN_FOLDER", "ubuntu"}},
       error(reads[1],
             "no publication s3:main:ubuntu/stable on the server; it has s3:main:debian/stable"),
       reads},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    Env settings = c.changes;
    // `insert` leaves keys that are already there, so a case's own password wins over the right
    // one. The order matters: the changes go in first.
    settings.insert(kCredentials.begin(), kCredentials.end());
    EXPECT_EQ(runHere(settings), c.error);
    EXPECT_EQ(requestLines(before), c.lines);
  }
  EXPECT_TRUE(waits_.empty());
}

class VerifyHttp1Test : public VerifyTest {
 protected:
  // The error text expected below, with its count of missing bytes, belongs to HTTP/1, where the
  // length of a body is announced beforehand. The test is therefore bound to that protocol.
  VerifyHttp1Test() : VerifyTest({}, Protocol::Http1) {}
};

// An answer that broke off in its body is not treated like a connection closed before any answer:
// the publish is neither checked nor repeated. Of the 1000 bytes announced 500 arrive, which
// leaves the 500 of the error.
TEST_F(VerifyHttp1Test, StopsAtAPublishAnswerCutOffInItsBody) {
  reply(Replies().on(kPublish, {Reply{.body = std::string(1000, 'x'),
                                      .misbehave = Reply::Misbehave::CloseMidBody}}));
  EXPECT_EQ(runHere(), "transfer closed with 500 bytes remaining to read");
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kPublish, kRemove}));
  EXPECT_TRUE(waits_.empty());
}

// An answer that is no list says nothing about the package, so it must not count as a loss and
// start a repair. The nested case sends 200000 opening brackets against a limit of 64 levels.
TEST_F(VerifyTest, StopsAtACheckThatGetsNoPackageList) {
  const std::pair<Reply, const char*> cases[] = {
      {jsonText(200, R"({"packages":[]})"), "server answered the package query with no JSON array"},
      {jsonText(200, "not json"), "server answered the package query with no JSON array"},
      {jsonText(200, std::string(200000, '[') + std::string(200000, ']')),
       "server answered with JSON nested more than 64 levels deep"},
      {Reply{.status = 404, .body = "local repo with name main not found"},
       "404 Not Found: local repo with name main not found"},
  };
  for (const auto& [answer, cause] : cases) {
    SCOPED_TRACE(cause);
    const std::size_t before = server_.requests().size();
    reply(Replies().on(kCheck, {answer}));
    EXPECT_EQ(runHere(), error(kCheck, cause));
    EXPECT_EQ(requestLines(before), afterReads({kUpload, kAdd, kPublish, kCheck, kRemove}));
  }
}

// The publish's 500 would be repeated after a check that found the package. As the check fails
// too, the run ends, and its error is the publish failure, the earlier cause. With a single
// attempt the text has no count of attempts.
TEST_F(VerifyTest, ReportsThePublishFailureWhenTheCheckAfterItFails) {
  // A 500: a check that a restarting server failed (a 502, 503 or 504) is made again.
  reply(Replies()
            .on(kPublish, {Reply{.status = 500, .body = "rename"}})
            .on(kCheck, {Reply{.status = 500}}));
  EXPECT_EQ(runHere(), error(kPublish, "500 Internal Server Error: rename"));
  EXPECT_EQ(requestLines(), afterReads({kUpload, kAdd, kPublish, kCheck, kRemove}));
  EXPECT_TRUE(waits_.empty());
}

}  // namespace
}  // namespace e2e
