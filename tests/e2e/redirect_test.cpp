// Redirects: which are followed, what the next request carries, and where following ends.
#include <gtest/gtest.h>

#include "e2e/run_fixture.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

Reply redirect(int status, std::string location) {
  return Reply{.status = status, .headers = {{"Location", std::move(location)}}};
}

using RedirectTest = PublishTest;

TEST_F(RedirectTest, TurnsTheUploadIntoAGetAfter303) {
  server_.setReplies({redirect(303, "/uploaded?id=1")});
  ASSERT_EQ(publish({{"PLUGIN_APT_USERNAME", "u"}}).out, "");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  const RecordedRequest& get = requests[1];
  EXPECT_EQ(get.method + " " + get.target, "GET /uploaded?id=1");
  EXPECT_EQ(get.body, "");
  EXPECT_EQ(get.headerCount("Content-Length"), 0);
  EXPECT_EQ(get.header("Content-Type"), requests[0].header("Content-Type"));
  EXPECT_EQ(get.header("Authorization"), "Basic dTo=");
  EXPECT_EQ(get.header("Referer"), url("/api/files/hello-1.0-1"));
  EXPECT_EQ(requests[2].method + " " + requests[2].target, "POST /api/repos/main/file/hello-1.0-1");
}

TEST_F(RedirectTest, ResendsMethodAndBodyAfter307And308) {
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    testsupport::TestServer server;
    server.setReplies({Reply{}, Reply{},
                       redirect(status, "https://localhost:" + std::to_string(server.port()) +
                                            "/moved/publish")});
    ASSERT_EQ(run_.publish(serverEnv(server, {{"PLUGIN_GPG_PASSWORD", "pw"}})).out, "");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].method + " " + requests[3].target, "PUT /moved/publish");
    EXPECT_EQ(requests[3].body, requests[2].body);
    EXPECT_EQ(requests[3].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[3].header("Content-Length"), std::to_string(requests[2].body.size()));
  }
}

TEST_F(RedirectTest, Takes307WithoutLocationAsTheAnswer) {
  server_.setReplies({Reply{.status = 307}});
  EXPECT_EQ(publish().out, "");
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(RedirectTest, FailsOn302WithoutLocation) {
  server_.setReplies({Reply{.status = 302}});
  EXPECT_EQ(publish().out,
            "Post \"" + url("/api/files/hello-1.0-1") + "\": 302 response missing Location header");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(RedirectTest, StopsAfterTenRequests) {
  server_.setScript(
      [this](const RecordedRequest&, int) { return redirect(307, url("/api/files/hello-1.0-1")); });
  const ProcessResult result = publish();
  EXPECT_EQ(result.out,
            "Post \"" + url("/api/files/hello-1.0-1") + "\": stopped after 10 redirects");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.requests().size(), 10u);
}

TEST_F(RedirectTest, RefusesARedirectToPlainHttp) {
  server_.setReplies({redirect(307, "http://localhost:" + std::to_string(server_.port()) + "/x")});
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "Post \"" + url("/api/files/hello-1.0-1") +
                            "\": refusing redirect to non-https URL \"http://localhost:" +
                            std::to_string(server_.port()) + "/x\"");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(RedirectTest, SendsCredentialsOnlyToTheSameHostAndPort) {
  testsupport::TestServer other;
  const std::string other_port = std::to_string(other.port());
  struct Case {
    std::string location;
    bool carries_authorization;
  };
  const Case cases[] = {
      {"https://127.0.0.1:" + other_port + "/x", false},
      {"https://localhost:" + other_port + "/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    testsupport::TestServer first;
    first.setReplies({redirect(308, c.location)});
    other.setReplies(
        {redirect(308, "https://localhost:" + std::to_string(first.port()) + "/back")});
    ASSERT_EQ(run_.publish(serverEnv(first, {{"PLUGIN_APT_PASSWORD", "pw"}})).out, "");
    const auto requests = other.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().headerCount("Authorization"), 0);
    // Once dropped, the credentials stay away for the rest of the chain.
    const auto back = first.requests();
    ASSERT_GE(back.size(), 2u);
    EXPECT_EQ(back[1].target, "/back");
    EXPECT_EQ(back[1].headerCount("Authorization"), 0);
    EXPECT_EQ(back[2].header("Authorization"), "Basic OnB3");
  }
}

TEST_F(RedirectTest, KeepsThePassphraseFromAnotherHost) {
  testsupport::TestServer other;
  const std::string other_port = std::to_string(other.port());
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    testsupport::TestServer first;
    first.setReplies(
        {Reply{}, Reply{}, redirect(status, "https://127.0.0.1:" + other_port + "/x")});
    const ProcessResult result =
        run_.publish(serverEnv(first, {{"PLUGIN_GPG_PASSWORD", "signing-secret"}}));
    EXPECT_EQ(result.out,
              "Put \"https://localhost:" + std::to_string(first.port()) +
                  "/api/publish/s3:main:/stable\": refusing to send the request body to another "
                  "host \"127.0.0.1:" +
                  other_port + "\"");
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(RedirectTest, HidesTheUserInformationInARefusedLocation) {
  server_.setReplies({redirect(301, "http://user:hunter2-secret@localhost/x")});
  const Env env = {{"PLUGIN_APT_PASSWORD", "hunter2-secret"}};
  EXPECT_EQ(publish(env).out, "Post \"" + url("/api/files/hello-1.0-1") +
                                  "\": refusing redirect to non-https URL "
                                  "\"http://***@localhost/x\"");
  server_.setReplies({redirect(301, "/hunter2-secret/%zz")});
  EXPECT_EQ(publish(env).out, "Post \"" + url("/api/files/hello-1.0-1") +
                                  "\": failed to parse Location header \"/***/%zz\": invalid URL "
                                  "escape \"%zz\"");
}

}  // namespace
}  // namespace e2e
