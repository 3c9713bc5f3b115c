// What a server or the road to it can do wrong, one row each, at each of the three requests of a
// run and at each of the two reads of a dry run, over both HTTP versions where that matters:
// every row ends the run with its exact error, exit status 1 and no request after the faulty one.
// At the removal of the upload directory after a failed run with PLUGIN_VERIFY=true, every fault
// leaves the run's own error. At the listing of versions and the delete of old ones of a run with
// PLUGIN_KEEP, every fault that can come at the add and the publish ends the run with its error,
// and so it does at each request that follows a task of PLUGIN_ASYNC.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "e2e/run_fixture.h"
#include "e2e/stall_cases.h"
#include "https_server/connect_proxy.h"

namespace e2e {
namespace {

using testsupport::Cert;
using testsupport::ConnectProxy;
using testsupport::Protocol;
using testsupport::Reply;

const Env kSettings = {
    {"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}};

// The requests of a run with kSettings, as the server sees them and as errors name them.
struct Request {
  const char* name;
  const char* line;
  const char* method;  // as error texts write it
  const char* path;
  const char* answer = "";  // the body of an answer that lets the run go on
  int status = 200;         // the status of that answer
};
const Request kRequests[] = {
    {"Upload", "POST /api/files/hello-1.0-1", "Post", "/api/files/hello-1.0-1",
     R"(["hello-1.0-1/hello_1.0-1_amd64.deb"])"},
    {"Add", "POST /api/repos/main/file/hello-1.0-1", "Post", "/api/repos/main/file/hello-1.0-1"},
    {"Publish", "PUT /api/publish/s3:main:debian/stable", "Put",
     "/api/publish/s3:main:debian/stable"},
};
// The two reads of a dry run with kSettings.
const Request kDryRunRequests[] = {
    {"RepositoryRead", "GET /api/repos/main", "Get", "/api/repos/main", R"({"Name":"main"})"},
    {"PublicationsRead", "GET /api/publish", "Get", "/api/publish"},
};

struct Fault {
  std::string name;
  // The answer to the faulty request and to every request after it; made when the row runs.
  std::function<Reply()> reply;
  std::string cause;                // after `Method "URL": ` unless `body_read`
  bool body_read = false;           // a failure while reading the body: the cause alone
  std::vector<int> at = {0, 1, 2};  // the requests that can be the faulty one
  bool in_dry_run = true;           // also at the reads of a dry run below 2 in `at`
  bool in_run = true;               // at the requests of a run
  // At the publish of a run, whose add passed: the run says that the package is in the
  // repository but not published.
  bool unpublished = false;
  std::vector<Protocol> protocols = {Protocol::Http1, Protocol::Http2};
  int attempts = 1;                  // requests the server gets from the faulty one on
  const char* shown_path = nullptr;  // the path that the error names, when not the request's
  // The answer before the faulty request closes its connection, so the faulty one comes on a
  // new connection.
  bool fresh_connection = false;
  Cert cert = Cert::Good;
  bool legacy_tls = false;
  std::optional<ConnectProxy::Mode> proxy{};  // the run reaches the server through this proxy
  bool short_bounds = false;                  // the program with bounds of one second
  std::size_t read_limit = SIZE_MAX;
  std::size_t package_size = 0;  // a package of this many bytes in place of the real one
  std::size_t password_size = 0;
  std::string passphrase{};   // PLUGIN_GPG_PASSWORD, when set
  bool answer_early = false;  // the server answers each request once its head has arrived
  // HTTP/2, answering early: how the server resets the stream.
  testsupport::EarlyReset early_reset = testsupport::EarlyReset::Apart;
  uint32_t unread_window = 0;  // HTTP/2: each stream's window, never opened again
  // HTTP/2: the answer before the faulty request allows no new stream.
  bool streams_refused = false;
};

std::function<Reply()> answer(Reply reply) {
  return [reply] { return reply; };
}

std::string damagedGzip() {
  std::string damaged = testsupport::gzip("a body long enough to be damaged in the middle");
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  return damaged;
}

Reply redirectTo(int status, std::string location) {
  return {.status = status, .headers = {{"Location", std::move(location)}}};
}

std::vector<Fault> faults() {
  const std::string kClosed = "connection closed before a response arrived";
  const std::string kTooLarge = "response body larger than 64 MiB";
  const std::string kAnswerLost =
      "server reset the stream in the same TLS record as its answer, which libcurl cannot read";
  const std::string kTooDeep = "server answered with JSON nested more than 64 levels deep";
  const std::string kUntrusted =
      "the server's certificate is not trusted: set SSL_CERT_FILE to its CA certificate: SSL "
      "certificate problem: unable to get local issuer certificate";
  // "{PROXY}" stands for the proxy's URL.
  const std::string kThroughProxy =
      "cannot reach the server through the proxy of HTTPS_PROXY \"{PROXY}\" (a host of NO_PROXY is "
      "reached directly): ";
  const Reply huge_field = {
      .status = 401, .headers = {{"WWW-Authenticate", "Basic " + std::string(1u << 20, 'r')}}};
  std::vector<Fault> faults = {
      {.name = "close before answering on a new connection",
       .reply = answer({.misbehave = Reply::Misbehave::CloseBeforeAnswer}),
       .cause = kClosed,
       .fresh_connection = true},
      {.name = "close before answering on the reused connection",
       .reply = answer({.misbehave = Reply::Misbehave::CloseBeforeAnswer}),
       .cause = kClosed,
       .at = {1, 2}},
      {.name = "reset in the middle of the body",
       .reply =
           answer({.body = std::string(2000, 'x'), .misbehave = Reply::Misbehave::ResetMidBody}),
       .cause = "Recv failure: Connection reset by peer",
       .body_read = true},
      {.name = "damaged gzip",
       .reply =
           [] {
             return Reply{.headers = {{"Content-Encoding", "gzip"}}, .body = damagedGzip()};
           },
       .cause = "gzip: invalid bit length repeat",
       .body_read = true},
      {.name = "truncated chunked body",
       .reply =
           answer(rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789",
                           Reply::Misbehave::CloseAfterAnswer)),
       .cause = "transfer closed with outstanding read data remaining",
       .body_read = true,
       .protocols = {Protocol::Http1}},
      {.name = "redirects forever",
       .reply = answer(redirectTo(307, "/again")),
       .cause = "stopped after 10 redirects",
       .attempts = 10,
       .shown_path = "/again"},
      {.name = "redirect to plain http",
       .reply = answer(redirectTo(307, "http://localhost:1/x")),
       .cause = "refusing redirect to non-https URL \"http://localhost:1/x\""},
      {.name = "301 without Location",
       .reply = answer({.status = 301}),
       .cause = "301 response missing Location header"},
      {.name = "302 without Location",
       .reply = answer({.status = 302}),
       .cause = "302 response missing Location header"},
      {.name = "303 without Location",
       .reply = answer({.status = 303}),
       .cause = "303 response missing Location header"},
      {.name = "404 with a body",
       .reply = answer({.status = 404, .body = "no such repository\n"}),
       .cause = "404 Not Found: no such repository",
       .unpublished = true},
      {.name = "403 without a body", .reply = answer({.status = 403}), .cause = "403 Forbidden"},
      {.name = "500 with a body",
       .reply = answer({.status = 500, .body = "{\"error\":\"disk full\"}"}),
       .cause = "500 Internal Server Error: {\"error\":\"disk full\"}"},
      // The passphrase as other JSON writers escape it: "\"" with "&" left plain, upper-case
      // escapes with "\/" and ASCII only, lower-case escapes with ASCII only, and the program's
      // own escaping.
      {.name = "500 that echoes the passphrase in four escapings",
       .reply = answer({.status = 500,
                        .body = "{\"error\":\"pa&ss<w>\xC3\xB6/\\\"rd\xF0\x9F\x98\x80 "
                                R"(pa\u0026ss\u003Cw\u003E\u00F6\/\"rd\uD83D\uDE00 )"
                                R"(pa\u0026ss\u003cw\u003e\u00f6/\"rd\ud83d\ude00 )"
                                "pa\\u0026ss\\u003cw\\u003e\xC3\xB6/\\\"rd\xF0\x9F\x98\x80\"}"}),
       .cause = R"(500 Internal Server Error: {"error":"*** *** *** ***"})",
       .passphrase = "pa&ss<w>\xC3\xB6/\"rd\xF0\x9F\x98\x80"},
      {.name = "503 without a body",
       .reply = answer({.status = 503}),
       .cause = "503 Service Unavailable"},
      {.name = "proxy refusing the CONNECT",
       .reply = answer({}),
       .cause = kThroughProxy + "CONNECT tunnel failed, response 403",
       .at = {0},
       .protocols = {Protocol::Http1},
       .attempts = 0,
       .proxy = ConnectProxy::Mode::Refuse},
      {.name = "proxy closing the connection",
       .reply = answer({}),
       .cause = kThroughProxy + "Proxy CONNECT aborted",
       .at = {0},
       .protocols = {Protocol::Http1},
       .attempts = 0,
       .proxy = ConnectProxy::Mode::Close},
      {.name = "untrusted certificate",
       .reply = answer({}),
       .cause = kUntrusted,
       .at = {0},
       .protocols = {Protocol::Http1},
       .attempts = 0,
       .cert = Cert::Untrusted},
      {.name = "certificate for another name",
       .reply = answer({}),
       .cause = "SSL: no alternative certificate subject name matches target host name "
                "'localhost'",
       .at = {0},
       .protocols = {Protocol::Http1},
       .attempts = 0,
       .cert = Cert::Mismatched},
      {.name = "expired certificate",
       .reply = answer({}),
       .cause = "SSL certificate problem: certificate has expired",
       .at = {0},
       .protocols = {Protocol::Http1},
       .attempts = 0,
       .cert = Cert::Expired},
      {.name = "only TLS 1.0 and 1.1",
       .reply = answer({}),
       .cause = std::string(curl_version_info(CURLVERSION_NOW)->ssl_version) +
                ": error:0A00042E:SSL routines::tlsv1 alert protocol version",
       .at = {0},
       .protocols = {Protocol::Http1},
       .attempts = 0,
       .legacy_tls = true},
      {.name = "cut-off response head",
       .reply = answer(rawReply("HTTP/1.1 200 OK\r\nX-A: b", Reply::Misbehave::CloseAfterAnswer)),
       .cause = "connection closed before the response head was complete",
       .protocols = {Protocol::Http1}},
      {.name = "endless body",
       .reply = answer({.endless_body = true}),
       .cause = kTooLarge,
       .body_read = true},
      {.name = "gzip bomb",
       .reply =
           [] {
             static const std::string bomb = testsupport::gzip(std::string(100u << 20, '\0'));
             return Reply{.headers = {{"Content-Encoding", "gzip"}}, .body = bomb};
           },
       .cause = kTooLarge,
       .body_read = true},
      {.name = "deeply nested JSON answer",
       .reply =
           [] {
             const std::string nested = std::string(100000, '[') + std::string(100000, ']');
             return Reply{.body = R"({"FailedFiles":[)" + nested + "]}"};
           },
       .cause = kTooDeep,
       .at = {1},
       .in_dry_run = false},
      {.name = "a package of the same version with other content",
       .reply =
           answer({.body = R"({"FailedFiles":["/srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb"],)"
                           R"("Report":{"Warnings":["Unable to add package to repo )"
                           R"(hello_1.0-1_amd64: conflict in package hello_1.0-1_amd64"],)"
                           R"("Added":[],"Removed":[]}})"}),
       .cause = "the repository already holds hello_1.0-1_amd64 with other content: raise the "
                "version, or set PLUGIN_REPLACE=true to replace it",
       .at = {1},
       .in_dry_run = false},
      {.name = "the old file of a replaced package in the pool",
       .reply =
           answer({.status = 500,
                   .body = R"({"error":"unable to update: unable to process packages: error )"
                           R"(putting file to debian/pool/main/h/hello/hello_1.0-1_amd64.deb: )"
                           R"(file already exists and is different: s3 object differs"})"}),
       .cause = "the publication's pool holds another file named hello_1.0-1_amd64.deb (a package "
                "of the same version was replaced): publish once with PLUGIN_REPLACE=true",
       .at = {2},
       .in_dry_run = false},
      {.name = "a publication nested 200,000 levels deep",
       .reply =
           [] {
             const std::string nested = std::string(200000, '[') + std::string(200000, ']');
             return Reply{.body = R"([{"Storage":"s3:x","Prefix":".","Distribution":"x","X":)" +
                                  nested + "}]"};
           },
       .cause = kTooDeep,
       .at = {0, 1},
       .in_run = false},
      {.name = "302 with its Location in a trailer",
       .reply = answer({.status = 302,
                        .body = "moved",
                        .trailers = {{"Location", "https://localhost:1/elsewhere"}}}),
       .cause = "302 response missing Location header"},
      {.name = "413 before the body, then the stream reset or a lingering close",
       .reply = answer({.status = 413, .body = "upload too large"}),
       .cause = "413 Content Too Large: upload too large",
       .at = {0},
       .package_size = std::size_t{32} << 20,
       .answer_early = true},
      // A complete answer, then at once RST_STREAM(NO_ERROR) in the same write, before the
      // server has read the body: libcurl 7.88 drops an answer that comes in the same read as
      // the reset.
      {.name = "413 before the body, then the stream reset in the same write",
       .reply = answer({.status = 413, .body = "<html>upload too large</html>"}),
       .cause = kAnswerLost,
       .at = {0},
       .in_dry_run = false,
       .protocols = {Protocol::Http2},
       .package_size = std::size_t{8} << 20,
       .answer_early = true,
       .early_reset = testsupport::EarlyReset::WithAnswer},
      // The server reads none of the body: the client sends no more than the stream's window
      // before the answer comes.
      {.name = "413 before the body of a server that reads none of it",
       .reply = answer({.status = 413, .body = "upload too large"}),
       .cause = kAnswerLost,
       .at = {0},
       .in_dry_run = false,
       .protocols = {Protocol::Http2},
       .package_size = std::size_t{100} << 10,
       .answer_early = true,
       .early_reset = testsupport::EarlyReset::WithAnswer,
       .unread_window = 65535},
      {.name = "413 before the body of a server that reads none of it, the reset apart",
       .reply = answer({.status = 413, .body = "upload too large"}),
       .cause = "413 Content Too Large: upload too large",
       .at = {0},
       .in_dry_run = false,
       .protocols = {Protocol::Http2},
       .package_size = std::size_t{100} << 10,
       .answer_early = true,
       .unread_window = 65535},
      {.name = "a header field of 1 MiB",
       .reply = answer(huge_field),
       .cause = "response header field larger than 100 KiB",
       .protocols = {Protocol::Http1}},
      // nghttp2 takes no field over 64 KiB and ends the connection before libcurl sees it. On a
      // kept connection libcurl then sends the request again on a new one, which the run
      // refuses: it says that the connection closed.
      {.name = "a header field of 1 MiB",
       .reply = answer(huge_field),
       .cause = "HTTP/2 answer refused: a header field over 64 KiB or frames that break HTTP/2",
       .at = {0},
       .protocols = {Protocol::Http2}},
      {.name = "a header field of 1 MiB on a kept connection",
       .reply = answer(huge_field),
       .cause = kClosed,
       .at = {1, 2},
       .protocols = {Protocol::Http2}},
      // libcurl sends the request again on a new connection, which the run refuses.
      {.name = "stream refused",
       .reply = answer({.misbehave = Reply::Misbehave::RefuseStream}),
       .cause = "server refused the request (HTTP/2 REFUSED_STREAM)",
       .at = {1, 2},
       .protocols = {Protocol::Http2}},
      // However libcurl goes on after a GOAWAY that leaves the request out (it sends the request
      // again on a new connection, which the run refuses, or fails it in HTTP/2's framing when
      // the GOAWAY carries an error), the run says the same, at each request.
      {.name = "GOAWAY before the answer",
       .reply = answer({.misbehave = Reply::Misbehave::GoawayBeforeAnswer}),
       .cause = "server closed the connection (HTTP/2 GOAWAY) before it answered",
       .protocols = {Protocol::Http2}},
      {.name = "GOAWAY with an error code before the answer",
       .reply = answer({.misbehave = Reply::Misbehave::GoawayBeforeAnswer, .goaway_error = 11}),
       .cause =
           "server closed the connection (HTTP/2 GOAWAY, ENHANCE_YOUR_CALM) before it answered",
       .protocols = {Protocol::Http2}},
      {.name = "GOAWAY with an unknown error code before the answer",
       .reply = answer({.misbehave = Reply::Misbehave::GoawayBeforeAnswer, .goaway_error = 0x1234}),
       .cause = "server closed the connection (HTTP/2 GOAWAY, error 0x00001234) before it answered",
       .at = {1},
       .in_dry_run = false,
       .protocols = {Protocol::Http2}},
      // libcurl takes a length beyond its range for none and reads the body to the close.
      {.name = "a Content-Length beyond 2^64",
       .reply = answer(rawReply("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n{}",
                                Reply::Misbehave::CloseAfterAnswer)),
       .cause = "answer with a Content-Length beyond 2^63",
       .protocols = {Protocol::Http1}},
      {.name = "a Content-Length of 2^63",
       .reply = answer(rawReply("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n{}",
                                Reply::Misbehave::CloseAfterAnswer)),
       .cause = "answer with a Content-Length beyond 2^63",
       .at = {2},
       .in_dry_run = false,
       .protocols = {Protocol::Http1}},
      {.name = "200,000 interim heads",
       .reply =
           [] {
             std::string heads;
             for (int i = 0; i < 200'000; ++i) heads += "HTTP/1.1 102 Processing\r\n\r\n";
             return rawReply(heads + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                             Reply::Misbehave::Hold);
           },
       .cause = "response heads larger than 300 KiB (interim heads included)",
       .protocols = {Protocol::Http1}},
      {.name = "conflicting Content-Length fields",
       .reply =
           answer(rawReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\nok",
                           Reply::Misbehave::Hold)),
       .cause = "response head with conflicting Content-Length fields",
       .protocols = {Protocol::Http1}},
      // libcurl takes the request for sent; HTTP/2 holds it back. (At the first request the
      // client sends before it knows the server's settings, and the server refuses the stream.)
      {.name = "no stream allowed",
       .reply = answer({}),
       .cause = "request could not be sent within 1 second",
       .at = {2},
       .in_dry_run = false,
       .protocols = {Protocol::Http2},
       .attempts = 0,
       .short_bounds = true,
       .streams_refused = true},
      // A request without body shows that it never left only on its socket, where nothing else
      // may go out meanwhile. (libcurl 7.88 resets a finished stream whose answer had no body
      // only as the next request goes out: after such an answer only the head bound ends the
      // wait.)
      {.name = "no stream allowed for a request without body",
       .reply = answer({}),
       .cause = "request could not be sent within 1 second",
       .at = {1},
       .protocols = {Protocol::Http2},
       .attempts = 0,
       .short_bounds = true,
       .streams_refused = true},
  };
  for (StallCase& stall : stallCases()) {
    // A stall that needs a large request, or a server that stops reading, comes at the first.
    const bool first_only = stall.body_size > 0 || stall.read_limit != SIZE_MAX;
    faults.push_back({.name = std::string("stall: ") + stall.name,
                      .reply = answer(stall.reply),
                      .cause = stall.cause,
                      .body_read = stall.body_read,
                      .at = first_only ? std::vector<int>{0} : std::vector<int>{0, 1, 2},
                      .in_dry_run = !first_only,
                      .protocols = {stall.protocol},
                      // A request that the server stops reading never reaches its script.
                      .attempts = stall.read_limit != SIZE_MAX ? 0 : 1,
                      .short_bounds = true,
                      .read_limit = stall.read_limit,
                      .package_size = stall.body_size,
                      .password_size = stall.password_size});
  }
  return faults;
}

// One fault at one request of a run or of a dry run, over one protocol.
struct Row {
  Fault fault;
  Protocol protocol;
  int at;
  bool dry_run;

  const Request& request() const { return (dry_run ? kDryRunRequests : kRequests)[at]; }
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.fault.name << " at the " << row.request().name << " request";
}

std::vector<Row> rows() {
  std::vector<Row> rows;
  for (const Fault& fault : faults()) {
    for (const Protocol protocol : fault.protocols) {
      for (const int at : fault.at) {
        if (fault.in_run) rows.push_back({fault, protocol, at, false});
        if (fault.in_dry_run && at < 2) rows.push_back({fault, protocol, at, true});
      }
    }
  }
  return rows;
}

// The fault's name in upper camel case, and its protocol.
// The test server that `fault` needs, over `protocol`.
testsupport::TestServer::Options serverOptions(const Fault& fault, Protocol protocol) {
  return {.protocol = protocol,
          .cert = fault.cert,
          .read_limit = fault.read_limit,
          .legacy_tls = fault.legacy_tls,
          .answer_early = fault.answer_early,
          .early_reset = fault.early_reset,
          .unread_window = fault.unread_window};
}

// `reply` as the answer right before the faulty one: the fault may refuse the streams that
// follow it, or need a connection of its own.
Reply beforeTheFault(Reply reply, const Fault& fault) {
  reply.refuse_streams = fault.streams_refused;
  if (fault.fresh_connection) {
    // HTTP/2 leaves the field out and sends GOAWAY in its place.
    reply.headers = {{"Connection", "close"}};
    reply.misbehave = Reply::Misbehave::CloseAfterAnswer;
  }
  return reply;
}

// The settings of `fault` (a passphrase, a long password) added to `env`.
void addFaultSettings(Env& env, const Fault& fault) {
  if (!fault.passphrase.empty()) env.emplace("PLUGIN_GPG_PASSWORD", fault.passphrase);
  if (fault.password_size > 0) {
    env.emplace("PLUGIN_APT_PASSWORD", std::string(fault.password_size, 'p'));
  }
}

std::string faultName(const Fault& fault, Protocol protocol) {
  std::string name;
  bool upper = true;
  for (const char c : fault.name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name + (protocol == Protocol::Http2 ? "Http2" : "Http1");
}

std::string rowName(const ::testing::TestParamInfo<Row>& param) {
  return faultName(param.param.fault, param.param.protocol) + "At" + param.param.request().name;
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, EndsTheRunWithTheExactError) {
  const Fault& fault = GetParam().fault;
  const int at = GetParam().at;
  testsupport::TestServer server(serverOptions(fault, GetParam().protocol));
  ASSERT_EQ(server.error(), "");
  const Reply faulty = fault.reply();
  const Request* const requests = GetParam().dry_run ? kDryRunRequests : kRequests;
  server.setScript([&faulty, &fault, at, requests](const testsupport::RecordedRequest&, int index) {
    if (index >= at) return faulty;
    const Reply reply{.body = requests[index].answer};
    return index == at - 1 ? beforeTheFault(reply, fault) : reply;
  });
  std::optional<ConnectProxy> proxy;
  if (fault.proxy) proxy.emplace(server.port(), *fault.proxy);

  PublishRun run(fault.short_bounds ? Program::ShortBounds : Program::Normal);
  if (fault.package_size > 0) {
    writeFile(run.dir() / "hello_1.0-1_amd64.deb", std::string(fault.package_size, '\0'));
  } else {
    run.addPackage();
  }
  Env env = kSettings;
  if (GetParam().dry_run) env.emplace("PLUGIN_DRY_RUN", "true");
  const std::string host = proxy ? "repo.test" : "localhost";
  const std::string base = "https://" + host + ":" + std::to_string(server.port());
  env.emplace("PLUGIN_APT_URL", base);
  if (proxy) env.emplace("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy->port()));
  addFaultSettings(env, fault);
  const ProcessResult result = run.publish(env);

  const Request& request = GetParam().request();
  std::string cause = fault.cause;
  if (const std::size_t mark = cause.find("{PROXY}"); proxy && mark != std::string::npos) {
    cause.replace(mark, 7, "http://127.0.0.1:" + std::to_string(proxy->port()));
  }
  const std::string before =
      fault.unpublished && !GetParam().dry_run && std::string_view(request.name) == "Publish"
          ? "the package was added to the repository but not published (--dry-run or "
            "PLUGIN_VERIFY=true checks the publication first): "
          : "";
  EXPECT_EQ(result.out, fault.body_read ? cause
                                        : before + request.method + " \"" + base +
                                              (fault.shown_path ? fault.shown_path : request.path) +
                                              "\": " + cause);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1) << "-1: ended by a signal";

  std::vector<std::string> expected;
  for (int index = 0; index < at; ++index) expected.push_back(requests[index].line);
  for (int attempt = 0; attempt < fault.attempts; ++attempt) {
    const std::string line = request.line;
    expected.push_back(attempt == 0 ? line : line.substr(0, line.find(' ')) + " /again");
  }
  const auto received = server.requests();
  std::vector<std::string> lines;
  for (const auto& got : received) lines.push_back(got.method + " " + got.target);
  EXPECT_EQ(lines, expected);
  if (fault.attempts > 0 && received.size() > static_cast<std::size_t>(at)) {
    EXPECT_EQ(received[static_cast<std::size_t>(at)].connection,
              fault.fresh_connection && at > 0 ? 2 : 1);
  }
  if (proxy) {
    EXPECT_EQ(proxy->targets(),
              std::vector<std::string>{host + ":" + std::to_string(server.port())});
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(rows()), rowName);

// With PLUGIN_VERIFY=true a run that failed after its upload removes the upload directory: the
// requests of such a run with kSettings, whose publish fails for good, up to the removal.
const Request kRemovalRun[] = {
    kDryRunRequests[0],
    {"PublicationsRead", "GET /api/publish", "Get", "/api/publish",
     R"([{"Storage":"s3:main","Prefix":"debian","Distribution":"stable","SourceKind":"local",)"
     R"("Sources":[{"Component":"main","Name":"main"}]}])"},
    kRequests[0],
    {"Add", "POST /api/repos/main/file/hello-1.0-1", "Post", "/api/repos/main/file/hello-1.0-1",
     R"({"FailedFiles":[],"Report":{"Added":["hello_1.0-1_amd64 added"]}})"},
    kRequests[2],
    {"Removal", "DELETE /api/files/hello-1.0-1", "Delete", "/api/files/hello-1.0-1"},
};
constexpr int kRemoval = 5;

// One fault at the removal, over one protocol.
struct RemovalRow {
  Fault fault;
  Protocol protocol;
};

void PrintTo(const RemovalRow& row, std::ostream* out) {
  *out << row.fault.name << " at the removal";
}

// Every fault that can come at a later request of a run, over its protocols.
std::vector<RemovalRow> removalRows() {
  std::vector<RemovalRow> rows;
  for (const Fault& fault : faults()) {
    if (std::find(fault.at.begin(), fault.at.end(), 2) == fault.at.end()) continue;
    for (const Protocol protocol : fault.protocols) rows.push_back({fault, protocol});
  }
  return rows;
}

std::string removalRowName(const ::testing::TestParamInfo<RemovalRow>& param) {
  return faultName(param.param.fault, param.param.protocol) + "AtTheRemoval";
}

class FaultAtTheRemoval : public ::testing::TestWithParam<RemovalRow> {};

TEST_P(FaultAtTheRemoval, KeepsTheErrorOfTheRun) {
  const Fault& fault = GetParam().fault;
  testsupport::TestServer server(serverOptions(fault, GetParam().protocol));
  ASSERT_EQ(server.error(), "");
  const Reply faulty = fault.reply();
  server.setScript([&faulty, &fault](const testsupport::RecordedRequest&, int index) {
    if (index >= kRemoval) return faulty;
    if (index == kRemoval - 1) {
      return beforeTheFault({.status = 404, .body = "no such publication"}, fault);
    }
    return Reply{.body = kRemovalRun[index].answer};
  });
  PublishRun run(fault.short_bounds ? Program::ShortBounds : Program::Normal);
  run.addPackage();
  Env env = kSettings;
  env.emplace("PLUGIN_VERIFY", "true");
  const std::string base = "https://localhost:" + std::to_string(server.port());
  env.emplace("PLUGIN_APT_URL", base);
  addFaultSettings(env, fault);
  const ProcessResult result = run.publish(env);

  EXPECT_EQ(result.out,
            "Put \"" + base + kRequests[2].path + "\": 404 Not Found: no such publication");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1) << "-1: ended by a signal";
  std::vector<std::string> expected;
  for (int index = 0; index < kRemoval; ++index) expected.push_back(kRemovalRun[index].line);
  for (int attempt = 0; attempt < fault.attempts; ++attempt) {
    expected.push_back(attempt == 0 ? kRemovalRun[kRemoval].line : "DELETE /again");
  }
  std::vector<std::string> lines;
  for (const auto& got : server.requests()) lines.push_back(got.method + " " + got.target);
  EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultAtTheRemoval, ::testing::ValuesIn(removalRows()),
                         removalRowName);

// The requests of a run with kSettings and PLUGIN_KEEP=1 that removes hello 0.9-1.
constexpr const char* kVersionsPath =
    "/api/repos/main/packages?q=Name%20(hello)%2C%20%24Architecture%20(amd64)";
const std::string kVersionsLine = std::string("GET ") + kVersionsPath;
const Request kPruningRun[] = {
    kRequests[0],
    kRemovalRun[3],
    {"Listing", kVersionsLine.c_str(), "Get", kVersionsPath,
     R"(["Pamd64 hello 0.9-1 681ae7fa7d90f860","Pamd64 hello 1.0-1 5f0e2c6b4a1d9e3f"])"},
    {"PackagesDelete", "DELETE /api/repos/main/packages", "Delete", "/api/repos/main/packages",
     R"({"Name":"main"})"},
    kRequests[2],
};

// One fault at request `at` of `chain`, over one protocol.
struct ChainRow {
  Fault fault;
  Protocol protocol;
  std::span<const Request> chain;
  int at;
};

void PrintTo(const ChainRow& row, std::ostream* out) {
  *out << row.fault.name << " at the " << row.chain[static_cast<std::size_t>(row.at)].name
       << " request";
}

// Every fault that can come at the add and at the publish, at each request `ats` of `chain`.
std::vector<ChainRow> chainRows(std::span<const Request> chain, std::initializer_list<int> ats) {
  std::vector<ChainRow> rows;
  for (const Fault& fault : faults()) {
    const auto can_be = [&fault](int at) {
      return std::find(fault.at.begin(), fault.at.end(), at) != fault.at.end();
    };
    if (!fault.in_run || !can_be(1) || !can_be(2)) continue;
    for (const Protocol protocol : fault.protocols) {
      for (const int at : ats) rows.push_back({fault, protocol, chain, at});
    }
  }
  return rows;
}

std::string chainRowName(const ::testing::TestParamInfo<ChainRow>& param) {
  return faultName(param.param.fault, param.param.protocol) + "At" +
         param.param.chain[static_cast<std::size_t>(param.param.at)].name;
}

// Runs the program with kSettings and `extra` against a server that answers the requests of
// `chain` before `at` as the chain says and the fault from `at` on, over `protocol`: the run ends
// with the fault's exact error at request `at`, exit status 1, and no request after the faulty
// one.
void expectFaultEndsTheChain(const Fault& fault, Protocol protocol, std::span<const Request> chain,
                             int at, const Env& extra) {
  testsupport::TestServer server(serverOptions(fault, protocol));
  ASSERT_EQ(server.error(), "");
  const Reply faulty = fault.reply();
  server.setScript([&faulty, &fault, at, chain](const testsupport::RecordedRequest&, int index) {
    if (index >= at) return faulty;
    const Request& request = chain[static_cast<std::size_t>(index)];
    const Reply reply{.status = request.status, .body = request.answer};
    return index == at - 1 ? beforeTheFault(reply, fault) : reply;
  });
  PublishRun run(fault.short_bounds ? Program::ShortBounds : Program::Normal);
  run.addPackage();
  Env env = kSettings;
  env.insert(extra.begin(), extra.end());
  const std::string base = "https://localhost:" + std::to_string(server.port());
  env.emplace("PLUGIN_APT_URL", base);
  addFaultSettings(env, fault);
  const ProcessResult result = run.publish(env);

  const Request& request = chain[static_cast<std::size_t>(at)];
  EXPECT_EQ(result.out, fault.body_read ? fault.cause
                                        : std::string(request.method) + " \"" + base +
                                              (fault.shown_path ? fault.shown_path : request.path) +
                                              "\": " + fault.cause);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1) << "-1: ended by a signal";
  std::vector<std::string> expected;
  for (int index = 0; index < at; ++index) {
    expected.push_back(chain[static_cast<std::size_t>(index)].line);
  }
  for (int attempt = 0; attempt < fault.attempts; ++attempt) {
    const std::string line = request.line;
    expected.push_back(attempt == 0 ? line : line.substr(0, line.find(' ')) + " /again");
  }
  std::vector<std::string> lines;
  for (const auto& got : server.requests()) lines.push_back(got.method + " " + got.target);
  EXPECT_EQ(lines, expected);
}

class FaultAtThePruning : public ::testing::TestWithParam<ChainRow> {};

TEST_P(FaultAtThePruning, EndsTheRunWithTheExactErrorBeforeThePublish) {
  expectFaultEndsTheChain(GetParam().fault, GetParam().protocol, GetParam().chain, GetParam().at,
                          {{"PLUGIN_KEEP", "1"}});
}

// At the listing (2) and at the delete (3).
INSTANTIATE_TEST_SUITE_P(Faults, FaultAtThePruning,
                         ::testing::ValuesIn(chainRows(kPruningRun, {2, 3})), chainRowName);

// The requests of a run with kSettings and PLUGIN_ASYNC=true whose add the server runs as task 1,
// which fails: the looks at the task, its result, its output and its removal.
const Request kTaskRun[] = {
    kRequests[0],
    {"Add", "POST /api/repos/main/file/hello-1.0-1?_async=true", "Post",
     "/api/repos/main/file/hello-1.0-1?_async=true", R"({"Name":"add","ID":1,"State":0})", 202},
    {"TaskLook", "GET /api/tasks/1", "Get", "/api/tasks/1", R"({"Name":"add","ID":1,"State":3})"},
    {"TaskResult", "GET /api/tasks/1/return_value", "Get", "/api/tasks/1/return_value",
     R"({"Code":500,"Value":null})"},
    {"TaskOutput", "GET /api/tasks/1/output", "Get", "/api/tasks/1/output",
     R"("Task failed with error: disk full")"},
    {"TaskRemoval", "DELETE /api/tasks/1", "Delete", "/api/tasks/1", "{}"},
};

class FaultAtTheTask : public ::testing::TestWithParam<ChainRow> {};

TEST_P(FaultAtTheTask, EndsTheRunWithTheExactError) {
  expectFaultEndsTheChain(GetParam().fault, GetParam().protocol, GetParam().chain, GetParam().at,
                          {{"PLUGIN_ASYNC", "true"}});
}

// At each request that follows the task (2 to 5).
INSTANTIATE_TEST_SUITE_P(Faults, FaultAtTheTask,
                         ::testing::ValuesIn(chainRows(kTaskRun, {2, 3, 4, 5})), chainRowName);

}  // namespace
}  // namespace e2e
