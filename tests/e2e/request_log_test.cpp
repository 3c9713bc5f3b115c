// PLUGIN_DEBUG: the request log on standard error, with redirects, repairs and secrets hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>

#include "app/run.h"
#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"
#include "env_of.h"
#include "https_server/pki.h"
#include "util/units.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

constexpr const char* kPassword = "open-sesame-9f3c";

const Env kSettings = {
    {"PLUGIN_APT_USERNAME", "alice"}, {"PLUGIN_APT_PASSWORD", kPassword}, {"PLUGIN_DEBUG", "true"}};

// The upload, once it is sent again where the redirect in place of the stand-in's first reply
// points: the same path with a query that holds the password, which the stand-in reads past.
std::string redirectedUpload() { return lines::upload() + "?token=" + kPassword; }

// A redirect of the upload to redirectedUpload().
Reply redirect() {
  const std::string line = redirectedUpload();
  return Reply{.status = 307, .headers = {{"Location", line.substr(line.find(' ') + 1)}}};
}

// `lines` with each time written "T".
std::vector<std::string> withoutTimes(std::vector<std::string> lines) {
  static const std::regex time(" in [0-9]+\\.[0-9]{2} s");
  for (std::string& line : lines) line = std::regex_replace(line, time, " in T s");
  return lines;
}

// The lines of `text`, each ended by a line break.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

std::string size(std::size_t bytes) { return debpublish::humanSize(static_cast<double>(bytes)); }

class RequestLogTest : public StandinTest {
 protected:
  // The stand-in expects the credentials of kSettings and forgets the first `lost` adds.
  explicit RequestLogTest(long lost = 0,
                          testsupport::Protocol protocol = testsupport::Protocol::Both)
      : StandinTest({.user = "alice", .password = kPassword, .lose_added = lost}, protocol) {}

  // Puts `replies` in place of the stand-in's, as reply() does, and keeps the size of the body
  // of every reply that goes out, in the order of the requests.
  void replyMeasured(const Replies& replies) {
    server_.setOverride([inner = replies.override(), received = received_](
                            const RecordedRequest& request,
                            const standin::Server::Real& real) -> std::optional<Reply> {
      std::optional<Reply> reply = inner(request, real);
      if (!reply) reply = real();
      const std::lock_guard lock(received->mutex);
      received->sizes.push_back(reply->body.size());
      return reply;
    });
  }
  // "METHOD URL" of the request line "METHOD TARGET" to the stand-in, the password hidden, as
  // the log writes it.
  std::string asLogged(const std::string& line) const {
    const std::size_t space = line.find(' ');
    const std::string target = line.substr(space + 1);
    const std::size_t secret = target.find(kPassword);
    return line.substr(0, space + 1) +
           url(secret == std::string::npos ? target
                                           : target.substr(0, secret) + "***" +
                                                 target.substr(secret + std::strlen(kPassword)));
  }
  // The line that the log should hold for the request that the stand-in received `index`-th,
  // answered with `status`.
  std::string line(std::size_t index, const char* status) const {
    const RecordedRequest request = server_.requests().at(index);
    std::size_t received = 0;
    {
      const std::lock_guard lock(received_->mutex);
      received = received_->sizes.at(index);
    }
    return asLogged(lineOf(request)) + " -> " + status + ", " + size(request.body.size()) +
           " sent, " + size(received) + " received in T s, " +
           (index == 0 ? "new connection" : "reused connection");
  }
  // The lines of the upload (redirected once), the add and the publish that the stand-in
  // received from the `first`-th request on, to append `more` to.
  std::vector<std::string> published(std::size_t first, std::vector<std::string> more = {}) const {
    std::vector<std::string> lines = {line(first, "307 Temporary Redirect"),
                                      line(first + 1, "200 OK"), line(first + 2, "200 OK"),
                                      line(first + 3, "200 OK")};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  }

 private:
  struct Received {
    std::mutex mutex;
    std::vector<std::size_t> sizes;
  };
  std::shared_ptr<Received> received_ = std::make_shared<Received>();
};

// The lines of the requests of a run that publishes, its upload redirected once.
std::vector<std::string> publishedLines() {
  return {lines::upload(), redirectedUpload(), lines::add(), lines::publish()};
}

TEST_F(RequestLogTest, WritesALinePerRequestOnStandardErrorWithSecretsHidden) {
  replyMeasured(Replies().on(lines::upload(), {redirect()}));
  const ProcessResult result = publish(kSettings);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err.find(kPassword), std::string::npos) << result.err;
  ASSERT_TRUE(result.err.ends_with('\n')) << result.err;
  EXPECT_EQ(requestLines(), publishedLines());
  EXPECT_EQ(withoutTimes(linesOf(result.err)), published(0));
}

class RequestLogOverHttp2Test : public RequestLogTest {
 protected:
  RequestLogOverHttp2Test() : RequestLogTest(0, testsupport::Protocol::Http2) {}
};

// A request that failed on the connection kept from the one before it is still on a reused one,
// however libcurl went on after the failure (a new connection for the request again, which the
// run refuses).
TEST_F(RequestLogOverHttp2Test, SaysNewConnectionOnlyForARequestOnANewOne) {
  for (const Reply::Misbehave misbehave :
       {Reply::Misbehave::GoawayBeforeAnswer, Reply::Misbehave::RefuseStream,
        Reply::Misbehave::CloseBeforeAnswer}) {
    SCOPED_TRACE(static_cast<int>(misbehave));
    reply(Replies().on(lines::add(), {Reply{.misbehave = misbehave}}));
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish(kSettings);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(requestLines(before), (std::vector<std::string>{lines::upload(), lines::add()}));
    const std::vector<std::string> lines = linesOf(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_TRUE(lines[0].starts_with(asLogged(lines::upload()) + " -> 200 OK, ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" s, new connection")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(asLogged(lines::add()) + " -> no response, ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" s, reused connection")) << lines[1];
  }
}

// The stand-in forgets the first add, so that the check of round 1 finds nothing.
class RequestLogOfARepairTest : public RequestLogTest {
 protected:
  RequestLogOfARepairTest() : RequestLogTest(1) {}
};

TEST_F(RequestLogOfARepairTest, TellsEachRepairDecisionAndWaitBetweenTheRequests) {
  replyMeasured(Replies().on(lines::upload(), {redirect(), redirect()}));
  Env env = this->env(kSettings);
  env.emplace("PLUGIN_VERIFY", "true");
  env.emplace("SSL_CERT_FILE", testsupport::Pki::instance().ca_file);
  std::vector<std::string> logged;
  std::vector<std::chrono::milliseconds> waits;
  debpublish::RunOptions options;
  options.log = [&logged](std::string_view text) { logged.emplace_back(text); };
  options.repair_clock.random = [] { return 0u; };
  options.repair_clock.wait = [&waits](std::chrono::milliseconds wait) { waits.push_back(wait); };
  options.dir = run_.dir();
  ASSERT_EQ(debpublish::run(envOf(env), options).error, "");
  std::vector<std::string> sent = lines::targetReads();
  const std::vector<std::string> round = publishedLines();
  for (int rounds = 0; rounds < 2; ++rounds) {
    sent.insert(sent.end(), round.begin(), round.end());
    sent.push_back(lines::check());
  }
  sent.push_back(lines::check());
  EXPECT_EQ(requestLines(), sent);
  const char* const kChecking =
      ": checking that the repository holds each package that the add named";
  // The reads before the upload come first.
  std::vector<std::string> expected = {line(0, "200 OK"), line(1, "200 OK")};
  const std::vector<std::string> first = published(
      2, {std::string("round 1") + kChecking, line(6, "200 OK"),
          "round 1: the repository lost a package: uploading, adding and publishing again in T s"});
  expected.insert(expected.end(), first.begin(), first.end());
  const std::vector<std::string> second =
      published(7, {std::string("round 2") + kChecking, line(11, "200 OK"),
                    "round 2: the repository holds every package: looking again in T s",
                    line(12, "200 OK"), "round 2: the repository holds every package: done"});
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(withoutTimes(logged), expected);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1),
                                                           std::chrono::seconds(3)}));
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "round 1: the repository lost a package: uploading, adding and publishing "
                      "again in 1.00 s"),
            logged.end());
  for (const std::string& text : logged) EXPECT_EQ(text.find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace e2e
