/*
 * Builds the table of exchanges that stop or crawl, each paired with the text of the bound
 * expected to end it. The rows differ in where the exchange sticks: sending the request, waiting
 * for the response head, or reading the body. rawReply supplies the HTTP/1 answers that must be
 * spelled out byte by byte.
 */
#include "e2e/stall_cases.h"

#include <chrono>
#include <iterator>
#include <utility>

namespace e2e {

using namespace std::chrono_literals;
using testsupport::Protocol;
using testsupport::Reply;

Reply rawReply(std::string bytes, Reply::Misbehave then, std::chrono::milliseconds trickle,
               std::size_t trickle_after) {
  // Designated initializers must follow the order in which Reply declares its members; those left
  // out keep their defaults.
  return {.misbehave = then,
          .raw = std::move(bytes),
          .trickle = trickle,
          .trickle_after = trickle_after};
}

std::vector<StallCase> stallCases() {
  // The second named in these three texts matches the 1s bounds set in short_bounds_main.cpp, so
  // they change together.
  const std::string kSending = "no progress for 1 second while sending the request";
  const std::string kNoHead = "no response within 1 second after the request was sent";
  const std::string kReading = "no progress for 1 second while reading the response body";
  // The status line with its line break is 17 bytes, the offset passed below; the other 112 bytes,
  // one per 200ms, would take about 22 seconds, though no single gap reaches one second.
  const std::string kSlowHead = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(100, 'a') + "\r\n\r\n";
  // Rows are filled by position, and a name may occur once per protocol, so the name alone does
  // not identify a case.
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
      {"an interim head, then silence", Protocol::Http1,
       rawReply("HTTP/1.1 102 Processing\r\n\r\n"), 0, SIZE_MAX, 0, kNoHead},
      {"a head trickled after its status line", Protocol::Http1,
       rawReply(kSlowHead, Reply::Misbehave::None, 200ms, 17), 0, SIZE_MAX, 0, kNoHead},
      {"a body that stops short", Protocol::Http1,
       rawReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"), 0, SIZE_MAX, 0,
       kReading, true},
      {"a body that stops short",
       Protocol::Http2,
       {.body = std::string(100, 'b'), .misbehave = Reply::Misbehave::StallMidBody},
       0,
       SIZE_MAX,
       0,
       kReading,
       true},
      {"a body trickled a byte at a time", Protocol::Http1,
       rawReply("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'),
                Reply::Misbehave::None, 100ms, 38),
       0, SIZE_MAX, 0, kReading, true},
      {"a server that never answers", Protocol::Http1, {.delay = 30s}, 0, SIZE_MAX, 0, kNoHead},
      {"a server that never answers", Protocol::Http2, {.delay = 30s}, 0, SIZE_MAX, 0, kNoHead},
  };
  return {std::begin(cases), std::end(cases)};
}

}  // namespace e2e
