// The bounds of a request, at a second each: whatever a server does, a transfer that stalls ends.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "client/repo_client.h"
#include "support/pki.h"
#include "support/test_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testsupport::Protocol;
using testsupport::Reply;

struct StallCase {
  const char* name;
  Protocol protocol;
  Reply reply;
  std::size_t body_size = 0;          // a POST with a body of this size, else a PUT without
  std::size_t read_limit = SIZE_MAX;  // what the server reads of each connection
  std::size_t password_size = 0;      // the length of the Basic password
  std::string cause;                  // after `Method "URL": ` unless `body_read`
  bool body_read = false;             // a failure while reading the body: the cause alone
};

Reply raw(std::string bytes, Reply::Misbehave then = Reply::Misbehave::Hold,
          std::chrono::milliseconds trickle = 0ms, std::size_t trickle_after = 0) {
  return {.misbehave = then,
          .raw = std::move(bytes),
          .trickle = trickle,
          .trickle_after = trickle_after};
}

std::vector<StallCase> stallCases() {
  const std::string kSending = "no progress for 1 second while sending the request";
  const std::string kNoHead = "no response within 1 second after the request was sent";
  const std::string kReading = "no progress for 1 second while reading the response body";
  const std::string kSlowHead = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(100, 'a') + "\r\n\r\n";
  const StallCase cases[] = {
      {"a server that stops reading a large upload",
       Protocol::Http1,
       {},
       64u << 20,
       1u << 20,
       0,
       kSending},
      {"a server that stops reading a large upload",
       Protocol::Http2,
       {},
       64u << 20,
       1u << 20,
       0,
       kSending},
      // The kernel takes the whole request in, so the wait for the head bounds it.
      {"a request head over 128 KiB that the server stops reading",
       Protocol::Http1,
       {},
       1024,
       16u << 10,
       100u << 10,
       kNoHead},
      {"an interim head, then silence", Protocol::Http1, raw("HTTP/1.1 102 Processing\r\n\r\n"), 0,
       SIZE_MAX, 0, kNoHead},
      {"a head trickled after its status line", Protocol::Http1,
       raw(kSlowHead, Reply::Misbehave::None, 200ms, 17), 0, SIZE_MAX, 0, kNoHead},
      {"a body that stops short", Protocol::Http1,
       raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"), 0, SIZE_MAX, 0, kReading,
       true},
      {"a body trickled a byte at a time", Protocol::Http1,
       raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'),
           Reply::Misbehave::None, 100ms, 38),
       0, SIZE_MAX, 0, kReading, true},
      {"a server that never answers", Protocol::Http2, {.delay = 30s}, 0, SIZE_MAX, 0, kNoHead},
  };
  return {std::begin(cases), std::end(cases)};
}

class ClientBounds : public ::testing::TestWithParam<StallCase> {};

TEST_P(ClientBounds, EndTheStall) {
  const StallCase& c = GetParam();
  testsupport::TestServer server({.protocol = c.protocol, .read_limit = c.read_limit});
  server.setReplies({c.reply});
  const std::string base = "https://localhost:" + std::to_string(server.port());
  auto client = debpublish::RepoClient::make({.base_url = base,
                                              .user = "user",
                                              .password = std::string(c.password_size, 'p'),
                                              .ca_file = testsupport::Pki::instance().ca_file,
                                              .bounds = {.response_head = 1s, .stall = 1s}});
  ASSERT_TRUE(client.ok()) << client.error();
  const auto started = std::chrono::steady_clock::now();
  const debpublish::Error error = c.body_size > 0
                                      ? client.value().send("POST", "/x",
                                                            [&c](debpublish::Body& body) {
                                                              body.bytes.assign(c.body_size, 'x');
                                                              return debpublish::Error();
                                                            })
                                      : client.value().send("PUT", "/x");
  EXPECT_EQ(error, c.body_read
                       ? c.cause
                       : (c.body_size > 0 ? "Post \"" : "Put \"") + base + "/x\": " + c.cause);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

std::string stallName(const ::testing::TestParamInfo<StallCase>& param) {
  std::string name;
  for (const char c : std::string(param.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
  }
  return name + (param.param.protocol == Protocol::Http2 ? "Http2" : "");
}

INSTANTIATE_TEST_SUITE_P(Stalls, ClientBounds, ::testing::ValuesIn(stallCases()), stallName);

}  // namespace
}  // namespace e2e
