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
#include "e2e/run_fixture.h"
#include "env_of.h"
#include "https_server/pki.h"
#include "util/units.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

constexpr const char* kPassword = "open-sesame-9f3c";

const Env kSettings = {{"PLUGIN_REPO", "main"},
                       {"PLUGIN_FOLDER", "debian"},
                       {"PLUGIN_DISTRO", "stable"},
                       {"PLUGIN_APT_USERNAME", "alice"},
                       {"PLUGIN_APT_PASSWORD", kPassword},
                       {"PLUGIN_DEBUG", "true"}};

Reply json(std::string body) {
  return Reply{.headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

constexpr const char* kAdded =
    R"({"FailedFiles":[],"Report":{"Warnings":[],"Added":["hello_1.0-1_amd64 added"]}})";

// The upload is redirected once to a path that holds the password; the add names the package;
// the package queries answer in turn from `kept` (the last repeats).
testsupport::Script scriptOf(std::vector<bool> kept) {
  struct State {
    std::mutex mutex;
    std::size_t checks = 0;
  };
  auto state = std::make_shared<State>();
  return [state, kept](const RecordedRequest& request, int) {
    const std::lock_guard lock(state->mutex);
    if (std::optional<Reply> read = targetReadAnswer(request)) return *read;
    if (request.target == "/api/files/hello-1.0-1") {
      return Reply{.status = 307,
                   .headers = {{"Location", std::string("/moved/") + kPassword + "/files"}}};
    }
    if (request.method == "GET") {
      const bool is_kept = kept[std::min(state->checks++, kept.size() - 1)];
      return json(is_kept ? R"(["Pamd64 hello 1.0-1 5f0e2c6b4a1d"])" : "[]");
    }
    if (request.target.find("/file/") != std::string::npos) return json(kAdded);
    return Reply{};
  };
}

// `lines` with each time written "T".
std::vector<std::string> withoutTimes(std::vector<std::string> lines) {
  static const std::regex time(" in [0-9]+\\.[0-9]{2} s");
  for (std::string& line : lines) line = std::regex_replace(line, time, " in T s");
  return lines;
}

std::string size(std::size_t bytes) { return debpublish::humanSize(static_cast<double>(bytes)); }

class RequestLogTest : public PublishTest {
 protected:
  // The line that the log should hold for the request that the server received `index`-th,
  // answered with `status` and a body of `received` bytes.
  std::string line(std::size_t index, const std::string& url_path, const char* status,
                   std::size_t received) const {
    const RecordedRequest request = server_.requests().at(index);
    return request.method + " " + url(url_path) + " -> " + status + ", " +
           size(request.body.size()) + " sent, " + size(received) + " received in T s, " +
           (index == 0 ? "new connection" : "reused connection");
  }
  // The lines of the upload (redirected once), the add and the publish that the server received
  // from the `first`-th request on, to append `more` to.
  std::vector<std::string> published(std::size_t first, std::vector<std::string> more = {}) const {
    std::vector<std::string> lines = {
        line(first, "/api/files/hello-1.0-1", "307 Temporary Redirect", 0),
        line(first + 1, "/moved/***/files", "200 OK", 0),
        line(first + 2, "/api/repos/main/file/hello-1.0-1", "200 OK", std::strlen(kAdded)),
        line(first + 3, "/api/publish/s3:main:debian/stable", "200 OK", 0)};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  }
};

TEST_F(RequestLogTest, WritesALinePerRequestOnStandardErrorWithSecretsHidden) {
  server_.setScript(scriptOf({true}));
  const ProcessResult result = publish(kSettings);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err.find(kPassword), std::string::npos) << result.err;
  ASSERT_TRUE(result.err.ends_with('\n')) << result.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos;
       at = end + 1) {
    lines.push_back(result.err.substr(at, end - at));
  }
  EXPECT_EQ(withoutTimes(lines), published(0));
}

// A request that failed on the connection kept from the one before it is still on a reused one,
// however libcurl went on after the failure (a new connection for the request again, which the
// run refuses).
TEST_F(RequestLogTest, SaysNewConnectionOnlyForARequestOnANewOne) {
  for (const Reply::Misbehave misbehave :
       {Reply::Misbehave::GoawayBeforeAnswer, Reply::Misbehave::RefuseStream,
        Reply::Misbehave::CloseBeforeAnswer}) {
    SCOPED_TRACE(static_cast<int>(misbehave));
    testsupport::TestServer server({.protocol = testsupport::Protocol::Http2});
    server.setScript([misbehave](const RecordedRequest& request, int) {
      return request.target.starts_with("/api/files/") ? Reply{} : Reply{.misbehave = misbehave};
    });
    const ProcessResult result = run_.publish(serverEnv(server, kSettings));
    EXPECT_EQ(result.exit_status, 1);
    const std::string base = "https://localhost:" + std::to_string(server.port());
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos;
         at = end + 1) {
      lines.push_back(result.err.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_TRUE(lines[0].starts_with("POST " + base + "/api/files/hello-1.0-1 -> 200 OK, "))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" s, new connection")) << lines[0];
    EXPECT_TRUE(
        lines[1].starts_with("POST " + base + "/api/repos/main/file/hello-1.0-1 -> no response, "))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" s, reused connection")) << lines[1];
  }
}

TEST_F(RequestLogTest, TellsEachRepairDecisionAndWaitBetweenTheRequests) {
  server_.setScript(scriptOf({false, true}));
  Env env = serverEnv(server_, kSettings);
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
  const std::size_t found = std::strlen(R"(["Pamd64 hello 1.0-1 5f0e2c6b4a1d"])");
  const char* const kChecking =
      ": checking that the repository holds each package that the add named";
  // The reads before the upload come first.
  std::vector<std::string> expected;
  for (const std::size_t index : {0u, 1u}) {
    const RecordedRequest read = server_.requests().at(index);
    expected.push_back(line(index, read.target, "200 OK", targetReadAnswer(read)->body.size()));
  }
  const std::vector<std::string> first = published(
      2, {std::string("round 1") + kChecking,
          line(6, "/api/repos/main/packages?q=hello_1.0-1_amd64", "200 OK", 2),
          "round 1: the repository lost a package: uploading, adding and publishing again in T s"});
  expected.insert(expected.end(), first.begin(), first.end());
  const std::vector<std::string> second =
      published(7, {std::string("round 2") + kChecking,
                    line(11, "/api/repos/main/packages?q=hello_1.0-1_amd64", "200 OK", found),
                    "round 2: the repository holds every package: looking again in T s",
                    line(12, "/api/repos/main/packages?q=hello_1.0-1_amd64", "200 OK", found),
                    "round 2: the repository holds every package: done"});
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
