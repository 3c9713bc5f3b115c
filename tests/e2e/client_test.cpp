// What every request of a run carries, and how the client deals with what comes back.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "e2e/run_fixture.h"
#include "https_server/accept_loop.h"
#include "https_server/pki.h"
#include "util/limits.h"

namespace e2e {
namespace {

using testsupport::EarlyReset;
using testsupport::Header;
using testsupport::Protocol;
using testsupport::Reply;

// Runs the publish program, or the client library directly, against a scripted HTTPS server and
// compares what the server recorded with what the caller got: text, exit status and outcome. A
// test sets the server's replies first, then runs, then reads the record; requests beyond the
// listed replies get an answer that the run accepts. A run without failures makes three requests:
// an upload, an add without a body and a last one with a body. Tests of this class run over both
// HTTP/1.1 and HTTP/2, while those that need one protocol or a special peer bring their own
// fixture or server.
class ClientOverProtocol : public PublishTest, public ::testing::WithParamInterface<Protocol> {
 protected:
  // gtest sets the parameter before it constructs the fixture, so GetParam() already works while
  // the base is being built with the protocol.
  ClientOverProtocol() : PublishTest({.protocol = GetParam()}) {}
  bool http2() const { return GetParam() == Protocol::Http2; }
};

// Gives the names a request should carry, in the sorted order that the comparison with
// fieldNames() needs. HTTP/2 names the server in :authority, where HTTP/1.1 has a Host field.
std::vector<std::string> withPseudoHeaders(bool http2, std::vector<std::string> names) {
  if (http2) names.insert(names.end(), {":authority", ":method", ":path", ":scheme"});
  if (!http2) names.push_back("host");
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(ClientOverProtocol, SendsExactlyTheCommonHeaders) {
  ASSERT_EQ(publish({{"PLUGIN_APT_USERNAME", "user"}, {"PLUGIN_APT_PASSWORD", "secret"}}).out, "");
  const auto requests = server_.requests();
  // The indexing below needs all three requests, so a wrong count has to end the test here.
  ASSERT_EQ(requests.size(), 3u);
  // The lists are exact: a field that is added or lost fails the comparison. Content-Type goes
  // with a body alone, while Content-Length is also expected on the request without one.
  const std::vector<std::string> with_body = withPseudoHeaders(
      http2(),
      {"accept-encoding", "authorization", "content-length", "content-type", "user-agent"});
  const std::vector<std::string> without_body = withPseudoHeaders(
      http2(), {"accept-encoding", "authorization", "content-length", "user-agent"});
  EXPECT_EQ(fieldNames(requests[0]), with_body);
  EXPECT_EQ(fieldNames(requests[1]), without_body);
  EXPECT_EQ(fieldNames(requests[2]), with_body);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.protocol, http2() ? "HTTP/2" : "HTTP/1.1");
    EXPECT_EQ(request.authority, "localhost:" + std::to_string(server_.port()));
    // Basic authentication joins the name and the password with a colon and encodes the result in
    // Base64, so this value has to change with the credentials given above.
    EXPECT_EQ(request.header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
    // A search from position 0 backwards can match at the start alone, so this tests the prefix
    // and leaves the version open. A missing field becomes an empty string and fails.
    EXPECT_EQ(request.header("User-Agent").value_or("").rfind("deb-publish/", 0), 0u);
    EXPECT_FALSE(request.chunked);
  }
  // The add has no body and still states a length of 0, unlike the DELETE without a body further
  // down, which states none.
  EXPECT_EQ(requests[1].header("Content-Length"), "0");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(requests[0].body.size()));
  EXPECT_EQ(requests[2].header("Content-Length"), std::to_string(requests[2].body.size()));
}

// The counters are the server's: a client that reconnected between requests would still print
// nothing, but it would raise both.
TEST_P(ClientOverProtocol, MakesTheRunOnOneConnection) {
  ASSERT_EQ(publish().out, "");
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(server_.connections(), 1);
  EXPECT_EQ(server_.handshakes(), 1);
}

// An empty name and password are sent like others: the requests carry the header instead of going
// without it.
TEST_P(ClientOverProtocol, SendsEmptyCredentials) {
  ASSERT_EQ(publish({{"PLUGIN_APT_USERNAME", ""}, {"PLUGIN_APT_PASSWORD", ""}}).out, "");
  for (const auto& request : server_.requests())
    EXPECT_EQ(request.header("Authorization"), "Basic Og==");
}

TEST_P(ClientOverProtocol, CarriesCookiesToTheLaterRequests) {
  // The cookies come with the first answer, so the upload itself has none. The add's path lies
  // under /api/repos and gets both, the one with the longer path first; the last request lies
  // outside it and gets the session cookie alone. Secure cookies are sent because the server
  // speaks HTTPS.
  server_.setReplies({Reply{.headers = {{"Set-Cookie", "session=abc; Path=/; Secure; HttpOnly"},
                                        {"Set-Cookie", "other=1; Path=/api/repos"}}}});
  ASSERT_EQ(publish({{"PLUGIN_REPO", "main"}}).out, "");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].headerCount("Cookie"), 0);
  EXPECT_EQ(requests[1].header("Cookie"), "other=1; session=abc");
  EXPECT_EQ(requests[2].header("Cookie"), "session=abc");
}

TEST_P(ClientOverProtocol, ShowsTheDecodedExcerptOfAGzippedErrorAnswer) {
  // Content coding names ignore case, hence the capitals. The excerpt is made from the unpacked
  // text, with its ends trimmed and each run of white space turned into one space: "  internal\n\n
  // failure  " becomes "internal failure".
  server_.setReplies({Reply{.status = 500,
                            .headers = {{"Content-Encoding", "GZIP"}},
                            .body = testsupport::gzip("  internal\n\n failure  ")}});
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "Post \"" + url("/api/files/hello-1.0-1") +
                            "\": 500 Internal Server Error: internal failure");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_P(ClientOverProtocol, TakesNoTrailerFieldForAFieldOfTheHead) {
  // The body is plain JSON. A client that took the trailer for a field of the head would try to
  // unpack {} and fail, so the empty output shows that the two are kept apart, here for all three
  // answers.
  const Reply plain_json{.body = "{}", .trailers = {{"Content-Encoding", "gzip"}}};
  server_.setReplies({plain_json, plain_json, plain_json});
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_P(ClientOverProtocol, FailsOnADamagedGzipBody) {
  std::string damaged = testsupport::gzip("a body long enough to be damaged in the middle");
  // The exclusive or with a value other than zero is sure to change the byte, and the middle lies
  // in the compressed data, past the gzip header.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  server_.setReplies({Reply{.headers = {{"Content-Encoding", "gzip"}}, .body = damaged}});
  const ProcessResult result = publish();
  // The message depends on which bits the damage hits, so another text or another compression
  // above may call for another message here. It stands without method and URL, because the answer
  // had already begun.
  EXPECT_EQ(result.out, "gzip: invalid bit length repeat");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_P(ClientOverProtocol, ReportsABodyCutShortByItsCauseAlone) {
  server_.setReplies(
      {Reply{.body = std::string(2000, 'x'), .misbehave = Reply::Misbehave::CloseMidBody}});
  const ProcessResult result = publish();
  // Over HTTP/2 the wording is left open and just the missing prefix is checked. Over HTTP/1.1 the
  // numbers are known: 2000 bytes were announced and 1000 are missing, so the server closed
  // halfway.
  if (http2()) {
    EXPECT_NE(result.out, "");
    EXPECT_EQ(result.out.find("Post \""), std::string::npos) << result.out;
  } else {
    EXPECT_EQ(result.out, "transfer closed with 1000 bytes remaining to read");
  }
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_P(ClientOverProtocol, HidesSecretsThatAnErrorAnswerEchoes) {
  // A script instead of a fixed reply, because the answer has to repeat the Authorization value
  // that this very request brought.
  server_.setScript([](const testsupport::RecordedRequest& request, int) {
    return Reply{.status = 401,
                 .body = "denied for " + request.header("Authorization").value_or("") +
                         " with password hunter2"};
  });
  const ProcessResult result =
      publish({{"PLUGIN_APT_USERNAME", "user"}, {"PLUGIN_APT_PASSWORD", "hunter2"}});
  // The hint about the credentials comes before the status and the excerpt. The token and the
  // password are both masked, but the word Basic is no secret and stays.
  EXPECT_EQ(result.out, "Post \"" + url("/api/files/hello-1.0-1") +
                            "\": check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 "
                            "Unauthorized: denied for Basic *** with password ***");
}

// HTTP clients, libcurl among them, may resend a request when a reused connection closes without
// an answer. The server may have carried out the add by then, so the client must report the loss;
// the recorded lines prove that the add went out once.
TEST_P(ClientOverProtocol, SendsTheAddOnceWhenTheReusedConnectionCloses) {
  server_.setReplies({Reply{}, Reply{.misbehave = Reply::Misbehave::CloseBeforeAnswer}});
  const ProcessResult result = publish({{"PLUGIN_REPO", "main"}});
  EXPECT_EQ(result.out, "Post \"" + url("/api/repos/main/file/hello-1.0-1") +
                            "\": connection closed before a response arrived");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{"POST /api/files/hello-1.0-1",
                                                      "POST /api/repos/main/file/hello-1.0-1"}));
}

TEST_P(ClientOverProtocol, LetsAnErrorStatusWinOverADamagedGzipBody) {
  struct Case {
    std::string body;
    std::string shown;
  };
  // Neither body can be unpacked, and the status must be reported all the same. The first is plain
  // text in spite of its Content-Encoding and is shown as it came; the second begins with the gzip
  // signature and adds nothing to the status.
  const Case cases[] = {
      {"<html><body>bad gateway</body></html>", ": <html><body>bad gateway</body></html>"},
      {std::string("\x1f\x8b\x08\x00\xff\x01binary"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The fixture's server lives through the whole loop, so each case has to put its own reply in
    // place before its run.
    server_.setReplies(
        {Reply{.status = 502, .headers = {{"Content-Encoding", "gzip"}}, .body = c.body}});
    EXPECT_EQ(publish().out,
              "Post \"" + url("/api/files/hello-1.0-1") + "\": 502 Bad Gateway" + c.shown);
  }
}

TEST_P(ClientOverProtocol, HidesEverySecretThatAnAnswerEchoes) {
  // The password holds a quote and a slash, which JSON may write with a backslash before them. One
  // secret can thus come back in several spellings, and the cases below use two: with the quote
  // escaped, and with both escaped.
  const Env secrets = {{"PLUGIN_APT_USERNAME", "user"},
                       {"PLUGIN_APT_PASSWORD", "pw\"/x-secret"},
                       {"PLUGIN_GPG_PASSWORD", "gpg-passphrase"}};
  // What Basic authentication makes of the name and password above; it must be changed together
  // with them, or the first case no longer echoes a secret.
  const std::string kToken = "dXNlcjpwdyIveC1zZWNyZXQ=";
  struct Case {
    std::vector<Reply> replies;
    std::string out;
  };
  const Case cases[] = {
      // An add answer whose warnings echo the password and the Basic token.
      {{Reply{}, Reply{.body = R"({"FailedFiles":["a.deb"],"Report":{"Warnings":["pw\"/x-secret )" +
                               kToken + R"("]}})"}},
       "Post \"" + url("/api/repos/main/file/hello-1.0-1") + "\": server added nothing: *** ***"},
      // An upload error that echoes the passphrase, and the password as JSON escapes it.
      {{Reply{.status = 500, .body = R"({"error":"gpg-passphrase pw\"\/x-secret"})"}},
       "Post \"" + url("/api/files/hello-1.0-1") +
           "\": 500 Internal Server Error: {\"error\":\"*** ***\"}"},
      // An add error that echoes the passphrase.
      {{Reply{}, Reply{.status = 404, .body = "no repo for gpg-passphrase"}},
       "Post \"" + url("/api/repos/main/file/hello-1.0-1") + "\": 404 Not Found: no repo for ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    server_.setReplies(c.replies);
    const ProcessResult result = publish(secrets);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, 1);
  }
}

TEST_P(ClientOverProtocol, BoundsTheAnswerBody) {
  const std::string kTooLarge = "response body larger than 64 MiB";
  // 200000 brackets are far below the size bound, so the limit on depth has to stop this answer.
  // Without one, a parser that calls itself for each level could run out of stack.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::vector<Reply> replies;
    std::string out;
  };
  // The first body is 67108865 bytes, one more than 64 MiB, and the bound's text replaces even the
  // status 500. The second is small on the wire and unpacks to 100 MiB, so the bound must count
  // unpacked bytes. The third passes the size bound and fails on its depth, with the add's method
  // and URL in front.
  const Case cases[] = {
      {{Reply{.status = 500, .body = std::string((64u << 20) + 1, 'x')}}, kTooLarge},
      {{Reply{.headers = {{"Content-Encoding", "gzip"}},
              .body = testsupport::gzip(std::string(100u << 20, '\0'))}},
       kTooLarge},
      {{Reply{}, Reply{.body = R"({"FailedFiles":[)" + nested + "]}"}},
       "Post \"" + url("/api/repos/main/file/hello-1.0-1") +
           "\": server answered with JSON nested more than 64 levels deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    server_.setReplies(c.replies);
    const ProcessResult result = publish();
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, 1);
  }
}

// The connection is a new one here, not a reused one as in the test of the add. Both protocols
// must give the same text, so there is no branch on http2(), and the upload is not sent again.
TEST_P(ClientOverProtocol, ReportsAConnectionClosedBeforeAnyAnswerInOneText) {
  server_.setReplies({Reply{.misbehave = Reply::Misbehave::CloseBeforeAnswer}});
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "Post \"" + url("/api/files/hello-1.0-1") +
                            "\": connection closed before a response arrived");
  EXPECT_EQ(server_.requests().size(), 1u);
}

// This also covers the TEST_P bodies further down: gtest joins tests and instantiations when it
// starts, not in the order of the text.
INSTANTIATE_TEST_SUITE_P(Protocols, ClientOverProtocol,
                         ::testing::Values(Protocol::Http1, Protocol::Http2), protocolName);

using ClientTest = PublishTest;

TEST_F(ClientTest, QuotesAnErrorAnswerHoldingControlBytes) {
  server_.setReplies(
      {Reply{.status = 599, .body = std::string("bad\x01\xff") + std::string(600, 'y')}});
  const ProcessResult result = publish();
  // Status 599 has no reason phrase, so the number stands alone. The excerpt holds 512 bytes of
  // the body, counted before escaping: 3 of "bad", the 2 bytes that need an escape and 507 of the
  // 600 y.
  EXPECT_EQ(result.out, "Post \"" + url("/api/files/hello-1.0-1") + "\": 599: \"bad\\x01\\xff" +
                            std::string(507, 'y') + "\"");
}

// The server closes after a complete answer, while no request is under way, so a new connection
// repeats nothing. The first connection served the upload and the second the other two requests.
TEST_F(ClientTest, OpensANewConnectionAfterTheServerClosedAnIdleOne) {
  server_.setReplies({Reply{.misbehave = Reply::Misbehave::CloseAfterAnswer}});
  ASSERT_EQ(publish().out, "");
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(server_.connections(), 2);
}

// Answers that only an HTTP/1.1 server can give.
class Http1ClientTest : public PublishTest {
 protected:
  Http1ClientTest() : PublishTest({.protocol = Protocol::Http1}) {}
};

TEST_F(Http1ClientTest, FailsOnAResponseHeadCutOff) {
  // The first head breaks off inside a field, the second after a whole status line. Both lack the
  // empty line that ends a head, so even a status of 200 must not count as an answer.
  for (const std::string raw : {"HTTP/1.1 200 OK\r\nX-A: b", "HTTP/1.1 200 OK\r\n"}) {
    SCOPED_TRACE(raw);
    // The close is part of the case: with the connection left open, the client would wait for the
    // rest of the head instead of failing at once.
    server_.setReplies({Reply{.misbehave = Reply::Misbehave::CloseAfterAnswer, .raw = raw}});
    const ProcessResult result = publish();
    EXPECT_EQ(result.out, "Post \"" + url("/api/files/hello-1.0-1") +
                              "\": connection closed before the response head was complete");
    EXPECT_EQ(result.exit_status, 1);
  }
  // The record runs on through both cases, so two lines mean one upload per run, neither repeated
  // nor followed by the add.
  EXPECT_EQ(requestLines(), (std::vector<std::string>{"POST /api/files/hello-1.0-1",
                                                      "POST /api/files/hello-1.0-1"}));
}

TEST_F(Http1ClientTest, TakesATrailerLikeAStatusLineForATrailer) {
  // The zero-length chunk ends the body, so the line after it is a trailer, though it reads like
  // the status line of another head. A client that went by the first characters would end up with
  // status 100 in place of 200.
  const Reply odd_trailer{
      .raw =
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n"
          "HTTP/1.1 100 x: y\r\n\r\n"};
  server_.setReplies({odd_trailer, odd_trailer, odd_trailer});
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(server_.requests().size(), 3u);
}

// A client of `base`, which trusts the test certificates, with `bounds`.
debpublish::Result<debpublish::RepoClient> boundedClient(const std::string& base,
                                                         const debpublish::ClientBounds& bounds) {
  return debpublish::RepoClient::make(
      {.base_url = base, .ca_file = testsupport::Pki::instance().ca_file, .bounds = bounds});
}

TEST_P(ClientOverProtocol, SendsADeleteWithoutBodyAsADelete) {
  auto client = boundedClient(url(""), {});
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(client.value().send(debpublish::Method::Delete, "/api/files/hello-1.0-1"), "");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, "/api/files/hello-1.0-1");
  // The authorization field is there although boundedClient sets no user or password. With no
  // body, neither a length nor a type is sent.
  EXPECT_EQ(fieldNames(requests[0]),
            withPseudoHeaders(http2(), {"accept-encoding", "authorization", "user-agent"}));
  EXPECT_EQ(requests[0].body, "");
  EXPECT_FALSE(requests[0].chunked);
}

TEST_P(ClientOverProtocol, SendsADeleteWithBodyAsADeleteWithItsLength) {
  auto client = boundedClient(url(""), {});
  ASSERT_TRUE(client.ok()) << client.error();
  const std::string bytes = R"({"PackageRefs":["Pamd64 hello 0.9-1 681ae7fa7d90f860"]})";
  // The client calls this to get the body, and the empty error tells it that the body is complete.
  // The bytes are captured by reference, so they have to outlive send().
  const auto body = [&bytes](debpublish::Body& into) {
    into.content_type = "application/json";
    into.bytes = bytes;
    return debpublish::Error{};
  };
  EXPECT_EQ(
      client.value().send(debpublish::Method::Delete, "/api/repos/main/packages", {.body = body}),
      "");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, "/api/repos/main/packages");
  // The length is known before sending, so the body goes out with Content-Length and not in
  // chunks, as for the uploads.
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, bytes);
  EXPECT_FALSE(requests[0].chunked);
}

// The follow is given the request's successful answer and may put another in its place. What
// stands afterwards is judged by its status, then handed to the check. In "replaced by an error
// answer", 202 becomes 500, the request fails with the 500's text and the check is not reached.
TEST_P(ClientOverProtocol, JudgesTheAnswerThatTheFollowPutsInPlaceOfTheRequestsOwn) {
  using debpublish::SendOutcome;
  using Kind = SendOutcome::Kind;
  const struct {
    const char* name;
    Reply reply;
    int status;  // what the follow puts in place, 0 for nothing
    std::string body;
    // The two failures read differently: `error` becomes the whole text of the request, while
    // `refused` comes after the request's own prefix and is followed by the answer's excerpt if
    // the answer has a body.
    debpublish::FollowFailure follow_failure;  // what the follow fails with
    std::string error;  // after `Post "URL": `, or the whole text for a follow's
    // This tells how the exchange ended, not whether the request succeeded: an answer that the
    // check or the follow refuses is still Answered, with its status.
    SendOutcome outcome;
    // Empty where the request failed before its check.
    std::string checked;  // the body that the check saw
    bool followed;
  } cases[] = {
      {"kept",
       {.status = 202, .body = "accepted"},
       0,
       "",
       {},
       "",
       {Kind::Answered, 202},
       "accepted",
       true},
      {"replaced",
       {.status = 202, .body = "accepted"},
       200,
       "done",
       {},
       "",
       {Kind::Answered, 200},
       "done",
       true},
      {"replaced by an error answer",
       {.status = 202, .body = "accepted"},
       500,
       "Task failed with error: disk full",
       {},
       "500 Internal Server Error: Task failed with error: disk full",
       {Kind::ErrorStatus, 500},
       "",
       true},
      {"refused by the check",
       {.status = 202, .body = "accepted"},
       200,
       "bad",
       {},
       "the check found bad",
       {Kind::Answered, 200},
       "bad",
       true},
      {"failed",
       {.status = 202, .body = "accepted"},
       0,
       "",
       {.error = "Get \"elsewhere\": lost"},
       "Get \"elsewhere\": lost",
       {Kind::NoAnswer, 0},
       "",
       true},
      {"an error answer of its own",
       {.status = 503, .body = "busy"},
       0,
       "",
       {},
       "503 Service Unavailable: busy",
       {Kind::ErrorStatus, 503},
       "",
       false},
      // The answer itself cannot be followed: the request fails with the answer's excerpt.
      {"refused",
       {.status = 202, .body = "  not\n  a task "},
       0,
       "",
       {.refused = "cannot follow it"},
       "cannot follow it: not a task",
       {Kind::Answered, 202},
       "",
       true},
      {"refused without a body",
       {.status = 202, .body = ""},
       0,
       "",
       {.refused = "cannot follow it"},
       "cannot follow it",
       {Kind::Answered, 202},
       "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own server and client, so neither a reply nor a connection is carried over
    // from the row before.
    testsupport::TestServer server({.protocol = GetParam()});
    server.setReplies({c.reply});
    auto client = boundedClient("https://localhost:" + std::to_string(server.port()), {});
    ASSERT_TRUE(client.ok()) << client.error();
    bool followed = false;
    const debpublish::AnswerFollow follow = [&](debpublish::StatusAndBody& answer,
                                                std::chrono::milliseconds within,
                                                SendOutcome& ended) {
      followed = true;
      EXPECT_EQ(answer.status, c.reply.status);
      EXPECT_EQ(answer.body, c.reply.body);
      // The client was made with empty bounds, so the follow is handed the default time for a
      // response head.
      EXPECT_EQ(within, debpublish::limits::kResponseHead);
      // A follow that fails says through `ended` how its own request went. That must reach the
      // caller as the outcome, instead of the 202 that came first.
      if (!c.follow_failure.error.empty()) ended = {Kind::NoAnswer, 0};
      // The answer is a reference: assigning to it is how a follow replaces the answer, and
      // leaving it alone keeps the request's own.
      if (c.status != 0) answer = {c.status, c.body};
      return c.follow_failure;
    };
    std::string checked;
    const debpublish::AnswerCheck check = [&checked](std::string_view body,
                                                     const debpublish::Redactor&) {
      // Copied into a string, as the view need not stay valid after the call.
      checked = body;
      return body == "bad" ? std::string("the check found bad") : std::string();
    };
    SendOutcome outcome;
    const debpublish::Error error = client.value().send(
        debpublish::Method::Post, "/add", {.check = check, .outcome = &outcome, .follow = follow});
    const std::string prefix =
        "Post \"https://localhost:" + std::to_string(server.port()) + "/add\": ";
    // A follow's error already names the request that failed, so it gets no second prefix. A
    // refusal has an empty `error` and therefore takes the branch with the prefix.
    EXPECT_EQ(error,
              c.error.empty() || !c.follow_failure.error.empty() ? c.error : prefix + c.error);
    EXPECT_EQ(outcome.kind, c.outcome.kind);
    EXPECT_EQ(outcome.status, c.outcome.status);
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(followed, c.followed);
  }
}

// The refusal is read from the whole error answer, the task's one included, before its excerpt is
// made; the request's refusal cause puts its own text in place of the status and the excerpt.
TEST_P(ClientOverProtocol, TellsTheRefusalOfAnErrorAnswerAndPutsItsCauseInPlace) {
  using debpublish::SendOutcome;
  using Refusal = SendOutcome::Refusal;
  const std::string kBusy = R"({"error":"Needed resources are used by other tasks."})";
  // Past the excerpt's window.
  const std::string kConflict = std::string(600, 'x') +
                                " error putting file to pool/main/h/hello/hello_1.0-1_amd64.deb: "
                                "file already exists and is different";
  // An error status alone is no refusal: the 404 row stays at None. The task row starts as a 202
  // and gets its refusal from the answer that the follow puts in place, which shows that the
  // replaced answer is the one read.
  const struct {
    const char* name;
    Reply reply;
    debpublish::StatusAndBody task;  // status 0: no task
    Refusal refusal;
    // The last part of the path in the server's text, without its directories:
    // pool/main/h/hello/hello_1.0-1_amd64.deb gives hello_1.0-1_amd64.deb.
    std::string file;
    std::string error;  // after the "Post "URL": " prefix
  } cases[] = {
      {"busy", {.status = 409, .body = kBusy}, {}, Refusal::Busy, "", "409 Conflict: " + kBusy},
      {"a conflict in the pool",
       {.status = 500, .body = kConflict},
       {},
       Refusal::PoolConflict,
       "hello_1.0-1_amd64.deb",
       "the pool holds hello_1.0-1_amd64.deb"},
      {"a task that could not sign",
       {.status = 202, .body = "accepted"},
       {500, "unable to detached sign file"},
       Refusal::CouldNotSign,
       "",
       "500 Internal Server Error: unable to detached sign file"},
      {"a 404 of another text",
       {.status = 404, .body = "no such repository"},
       {},
       Refusal::None,
       "",
       "404 Not Found: no such repository"},
      {"an answer", {.status = 200, .body = "{}"}, {}, Refusal::None, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServer server({.protocol = GetParam()});
    server.setReplies({c.reply});
    auto client = boundedClient("https://localhost:" + std::to_string(server.port()), {});
    ASSERT_TRUE(client.ok()) << client.error();
    const debpublish::AnswerFollow follow = [&c](debpublish::StatusAndBody& answer,
                                                 std::chrono::milliseconds, SendOutcome&) {
      if (c.task.status != 0) answer = c.task;
      return debpublish::FollowFailure{};
    };
    const debpublish::RefusalCause cause = [](const SendOutcome& refused,
                                              const debpublish::Redactor&) {
      // An empty text keeps the usual status and excerpt, as the Busy row expects. For the pool
      // conflict the text replaces both, so neither the 500 nor the x characters appear.
      return refused.refusal == Refusal::PoolConflict ? "the pool holds " + refused.conflicting_file
                                                      : std::string();
    };
    SendOutcome outcome;
    const debpublish::Error error =
        client.value().send(debpublish::Method::Post, "/x",
                            {.outcome = &outcome, .follow = follow, .refusal_cause = cause});
    const std::string prefix =
        "Post \"https://localhost:" + std::to_string(server.port()) + "/x\": ";
    EXPECT_EQ(error, c.error.empty() ? "" : prefix + c.error);
    EXPECT_EQ(outcome.refusal, c.refusal);
    EXPECT_EQ(outcome.conflicting_file, c.file);
  }
}

// A server that answers the upload at once, reads none of its body and ends the stream (HTTP/2
// leaves the client a window of 64 KiB of a 100 KiB body): the run goes on with the answer, at
// once, whether the reset comes in the answer's write or in one of its own.
TEST(ClientEarlyAnswer, EndsTheRequestAtItsCompleteAnswerWithTheBodyUnsent) {
  for (const EarlyReset reset : {EarlyReset::None, EarlyReset::Apart}) {
    SCOPED_TRACE(reset == EarlyReset::None ? "stream left open" : "reset apart");
    testsupport::TestServer server({.protocol = Protocol::Http2,
                                    .answer_early = true,
                                    .early_reset = reset,
                                    .unread_window = 65535});
    // With bounds of one second, a transfer that spins fails as a stalled upload.
    PublishRun run(Program::ShortBounds);
    // The file has 102400 bytes and the server's window lets 65535 through, so at least 36865
    // bytes cannot be sent. The request can therefore end by its answer alone, not by the end of
    // its body.
    writeFile(run.dir() / "hello_1.0-1_amd64.deb", std::string(std::size_t{100} << 10, '\0'));
    const ProcessResult result = run.publish(serverEnv(server));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    // The upload that was cut off counts as done, and the other two requests follow it.
    EXPECT_EQ(server.requests().size(), 3u);
  }
}

// How a failed read ended, as the client's read_repeat heard of it.
struct HeardRepeat {
  debpublish::SendOutcome::Kind kind;
  int status;
  // In these tests true for a connection that was closed without an answer or refused, false for
  // an error status and for a time-out.
  bool server_gone;
  // The number of the repeat that is being asked about, from 1: the first failure asks about
  // repeat 1.
  int repeat;
  bool operator==(const HeardRepeat&) const = default;
};

// A client of `base` whose read_repeat writes what it hears into `heard` and asks for a repeat
// while fewer than `repeats` were made.
debpublish::Result<debpublish::RepoClient> repeatingClient(const std::string& base,
                                                           std::vector<HeardRepeat>& heard,
                                                           int repeats,
                                                           const debpublish::ClientBounds& bounds) {
  // The callback keeps a reference to `heard`, so the vector has to outlive the client.
  return debpublish::RepoClient::make(
      {.base_url = base,
       .ca_file = testsupport::Pki::instance().ca_file,
       .bounds = bounds,
       .read_repeat = [&heard, repeats](const debpublish::SendOutcome& ended, int repeat) {
         heard.push_back({ended.kind, ended.status, ended.server_gone, repeat});
         // With `repeats` at 1, the first failure asks 1 <= 1 and the read is made again; the
         // second asks 2 <= 1 and its error stands. The refused question is recorded too, so a
         // read that gives up leaves one entry more than it made repeats.
         return repeat <= repeats;
       }});
}

// A read changes nothing on the server and can be made again. A write may have taken effect before
// the connection closed, so its first failure is final and read_repeat is not even asked: `heard`
// stays empty for Post and Put.
TEST_P(ClientOverProtocol, MakesAFailedReadAgainWhileItsRepeatAsksAndAWriteNever) {
  using Kind = debpublish::SendOutcome::Kind;
  const Reply closed{.misbehave = Reply::Misbehave::CloseBeforeAnswer};
  const Reply gateway{.status = 502, .body = "<html>Bad Gateway</html>"};
  const struct {
    debpublish::Method method;
    int repeats;        // that read_repeat allows
    std::string error;  // "WORD URL: CAUSE", URL for the server's
    std::vector<HeardRepeat> heard;
    std::size_t requests;
  } cases[] = {
      {debpublish::Method::Get,
       2,
       "",
       {{Kind::NoAnswer, 0, true, 1}, {Kind::ErrorStatus, 502, false, 2}},
       3},
      {debpublish::Method::Get,
       1,
       "Get URL: 502 Bad Gateway: <html>Bad Gateway</html>",
       {{Kind::NoAnswer, 0, true, 1}, {Kind::ErrorStatus, 502, false, 2}},
       2},
      {debpublish::Method::Post, 2, "Post URL: connection closed before a response arrived", {}, 1},
      {debpublish::Method::Put, 2, "Put URL: connection closed before a response arrived", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debpublish::methodName(c.method) + std::string(" ") + std::to_string(c.repeats));
    testsupport::TestServer server({.protocol = GetParam()});
    // The order gives the numbers in the table: a read with two repeats gets past the close and
    // the 502 to the good answer in three requests, and one with a single repeat ends on the 502
    // after two.
    server.setReplies({closed, gateway, Reply{.body = "{}"}});
    std::vector<HeardRepeat> heard;
    const std::string base = "https://localhost:" + std::to_string(server.port());
    auto client = repeatingClient(base, heard, c.repeats, {});
    ASSERT_TRUE(client.ok()) << client.error();
    std::string expected = c.error;
    // The port is known once the server runs, so the table writes URL and the real address is put
    // in here. The row that succeeds has an empty text, which holds no URL and stays empty.
    if (const std::size_t at = expected.find("URL"); at != std::string::npos) {
      expected.replace(at, 3, "\"" + base + "/api/repos/main\"");
    }
    EXPECT_EQ(client.value().send(c.method, "/api/repos/main"), expected);
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

TEST(ClientReadRepeat, TellsARefusedConnectionFromATimeOut) {
  using Kind = debpublish::SendOutcome::Kind;
  std::uint16_t free_port = 0;
  {
    // The server is gone at the end of this block and its port is free again, so the connection
    // below is refused. This relies on nothing else taking the port in the meantime.
    const testsupport::TestServer gone;
    free_port = gone.port();
  }
  std::vector<HeardRepeat> heard;
  const std::string refused_base = "https://localhost:" + std::to_string(free_port);
  // With no repeats allowed, the callback is asked once and declines, which leaves one entry. Both
  // clients write into the same vector, so the comparison at the end also checks their order.
  auto refused = repeatingClient(refused_base, heard, 0, {});
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_NE(refused.value().send(debpublish::Method::Get, "/x"), "");

  testsupport::TestServer slow;
  // Here the server is up and merely slow: 30 seconds against a bound of one. The read ends
  // without an answer too, but the server does not count as gone.
  slow.setReplies({Reply{.delay = std::chrono::seconds(30)}});
  auto timed_out = repeatingClient("https://localhost:" + std::to_string(slow.port()), heard, 0,
                                   {.response_head = std::chrono::seconds(1)});
  ASSERT_TRUE(timed_out.ok()) << timed_out.error();
  EXPECT_NE(timed_out.value().send(debpublish::Method::Get, "/x"), "");
  EXPECT_EQ(heard, (std::vector<HeardRepeat>{{Kind::NoAnswer, 0, true, 1},
                                             {Kind::NoAnswer, 0, false, 1}}));
}

TEST(ClientHeadBound, GivesUpOnAServerThatNeverAnswers) {
  testsupport::TestServer server;
  // The delay is far beyond the bound, so it is the client that ends the wait. Its time for the
  // head runs from the moment the request was sent, as the expected text says.
  server.setReplies({Reply{.delay = std::chrono::seconds(30)}});
  const std::string base = "https://localhost:" + std::to_string(server.port());
  auto client = boundedClient(base, {.response_head = std::chrono::seconds(1)});
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(client.value().send(debpublish::Method::Put, "/x"),
            "Put \"" + base + "/x\": no response within 1 second after the request was sent");
}

TEST(ClientConnectBound, GivesUpOnAPeerThatNeverAnswersTheHandshake) {
  // Takes the TCP connection and says nothing until the test ends.
  testsupport::AcceptLoop silent(
      false, [](testsupport::Fd, int, const testsupport::StopSignal& stop) { stop.waitFor({}); });
  ASSERT_EQ(silent.error(), "");
  const std::string base = "https://localhost:" + std::to_string(silent.port());
  // The connection itself is accepted, so the handshake is the step that stalls and its bound the
  // one that has to be short.
  auto client = boundedClient(base, {.tls_handshake = std::chrono::seconds(1)});
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(client.value().send(debpublish::Method::Post, "/x"),
            "Post \"" + base + "/x\": TLS handshake not done within 1 second");
  // The handshake's connection, and the look at whether the port speaks plain HTTP, which finds
  // it silent too.
  EXPECT_EQ(silent.accepted(), 2);
}

// A server of plain HTTP on the port of an https URL: it answers 400 to a request head, or, when
// `at_once`, to whatever it reads first, as a server does to bytes that are no HTTP.
void answerInPlainHttp(testsupport::Fd connection, const testsupport::StopSignal& stop,
                       bool at_once) {
  std::string got;
  // Waiting on the stop signal together with the socket lets the loop end even when the client
  // keeps the connection open and sends nothing.
  while (stop.waitFor(connection.get(), POLLIN)) {
    char bytes[4096];
    const ssize_t read = ::recv(connection.get(), bytes, sizeof bytes, 0);
    // A read of 0 means that the client closed. After EAGAIN or EINTR nothing is lost and the wait
    // goes on; other errors end the service of this connection.
    if (read == 0 || (read < 0 && errno != EAGAIN && errno != EINTR)) return;
    if (read > 0) got.append(bytes, static_cast<std::size_t>(read));
    // A head may arrive in pieces, so its end is looked for in all that was read so far, not just
    // in the last piece. The bytes of a TLS handshake hold no such end, so without `at_once` they
    // get no answer.
    if (!got.empty() && (at_once || got.find("\r\n\r\n") != std::string::npos)) {
      constexpr std::string_view kAnswer =
          "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(connection.get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
      return;
    }
  }
}

TEST(ClientConnectBound, SaysWhenThePortOfTheUrlSpeaksPlainHttp) {
  // The hint comes before the handshake's own error and does not replace it.
  const std::string kHint =
      "the server's port answered in plain HTTP, not TLS: use its https port: ";
  const struct {
    const char* name;
    bool at_once;
    // In the first row the handshake runs into its bound, and the plain request that the client
    // sends afterwards draws the 400. In the second the 400 arrives in the middle of the
    // handshake, where OpenSSL reads it as a wrong version. The library's name and version are
    // asked of libcurl at run time, but the rest is OpenSSL's wording, so the row needs a libcurl
    // built with it.
    std::string cause;
  } cases[] = {
      // The handshake's first bytes hold no end of a request head: the server waits for more.
      {"waiting for a whole head", false, kHint + "TLS handshake not done within 1 second"},
      {"answering the handshake's bytes", true,
       kHint + curl_version_info(CURLVERSION_NOW)->ssl_version +
           ": error:0A00010B:SSL routines::wrong version number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::AcceptLoop plain(false,
                                  [at_once = c.at_once](testsupport::Fd connection, int,
                                                        const testsupport::StopSignal& stop) {
                                    // The handler is not told whether it serves the handshake or
                                    // the plain request after it; both connections are treated
                                    // alike.
                                    answerInPlainHttp(std::move(connection), stop, at_once);
                                  });
    ASSERT_EQ(plain.error(), "");
    const std::string base = "https://localhost:" + std::to_string(plain.port());
    auto client = boundedClient(base, {.tls_handshake = std::chrono::seconds(1)});
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ(client.value().send(debpublish::Method::Post, "/x"),
              "Post \"" + base + "/x\": " + c.cause);
  }
}

TEST(ClientConnectBound, PutsTheNoteOfAnUnreachedServerBeforeTheCause) {
  // No certificate file is needed, as the connection fails before TLS begins. The test relies on
  // nothing listening on port 1.
  auto client = debpublish::RepoClient::make(
      {.base_url = "https://localhost:1", .unreached_hint = "the built-in URL was used"});
  ASSERT_TRUE(client.ok()) << client.error();
  // The note comes after the method and URL and before the cause, whose wording is libcurl's own.
  EXPECT_EQ(client.value().send(debpublish::Method::Get, "/x"),
            "Get \"https://localhost:1/x\": the built-in URL was used: Failed to connect to "
            "localhost port 1: Couldn't connect to server");
}

}  // namespace
}  // namespace e2e
