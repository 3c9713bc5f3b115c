// The bounds of a request, at a second each: whatever a server does, a transfer that stalls ends.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "client/repo_client.h"
#include "e2e/stall_cases.h"
#include "https_server/pki.h"
#include "https_server/test_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testsupport::Protocol;

// Sends one request per stall case to a test server and checks that the client gives up with the
// case's cause. The case chooses protocol, reply, read limit and the sizes of password and body,
// so one test body covers stalls at different points of a transfer. Both client bounds are one
// second.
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
  // A case with a body posts it and one without sends a Put; the expected prefix below picks its
  // word by the same condition.
  const debpublish::Error error =
      c.body_size > 0 ? client.value().send(debpublish::Method::Post, "/x",
                                            {.body =
                                                 [&c](debpublish::Body& body) {
                                                   body.bytes.assign(c.body_size, 'x');
                                                   return debpublish::Error();
                                                 }})
                      : client.value().send(debpublish::Method::Put, "/x");
  // With body_read set the cause stands alone, without method and URL.
  EXPECT_EQ(error, c.body_read
                       ? c.cause
                       : (c.body_size > 0 ? "Post \"" : "Put \"") + base + "/x\": " + c.cause);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// gtest wants unique names of letters, digits and underscores, so other characters go, and the
// suffix keeps an HTTP/2 case apart from its HTTP/1.1 twin.
std::string stallName(const ::testing::TestParamInfo<StallCase>& param) {
  std::string name;
  for (const char c : std::string(param.param.name)) {
    // The cast matters: isalnum is undefined for a negative char.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
  }
  return name + (param.param.protocol == Protocol::Http2 ? "Http2" : "");
}

INSTANTIATE_TEST_SUITE_P(Stalls, ClientBounds, ::testing::ValuesIn(stallCases()), stallName);

}  // namespace
}  // namespace e2e
