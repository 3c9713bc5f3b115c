#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "https_server/test_server.h"

namespace e2e {

// A server that stalls a request, and the cause that bounds of one second on the response head
// and on a stalled transfer give for it.
struct StallCase {
  const char* name;
  testsupport::Protocol protocol;
  testsupport::Reply reply;
  std::size_t body_size = 0;          // a request body of at least this size, else none needed
  std::size_t read_limit = SIZE_MAX;  // what the server reads of each connection
  std::size_t password_size = 0;      // the length of the Basic password
  std::string cause;                  // after `Method "URL": ` unless `body_read`
  bool body_read = false;             // a failure while reading the body: the cause alone
};

// Every stall that the bounds cover, over the protocols where it can happen.
std::vector<StallCase> stallCases();

// A reply whose bytes go out as given, over HTTP/1.1; then the connection does `then`.
testsupport::Reply rawReply(
    std::string bytes, testsupport::Reply::Misbehave then = testsupport::Reply::Misbehave::Hold,
    std::chrono::milliseconds trickle = std::chrono::milliseconds(0),
    std::size_t trickle_after = 0);

}  // namespace e2e
