#include "client/transfer_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace debpublish {
namespace {

using namespace std::chrono_literals;
using Stop = TransferWatchdog::Stop;

// One call of the progress callback: when, what had moved, and what the watchdog should say.
struct Step {
  std::chrono::milliseconds at;
  std::uint64_t uploaded;
  std::uint64_t downloaded;
  bool final_head;
  Stop stop;
  bool sending;
  bool written = true;  // some byte of the request has reached the connection
};

struct WatchCase {
  std::string name;
  std::uint64_t upload_size;
  std::vector<Step> steps;
};

// Bounds: the final head within 2 s of the request's end; 100 bytes moved in every 1 s; the TCP
// connection within 3 s, the TLS handshake within 1 s after it.
const ClientBounds kBounds{.response_head = 2s,
                           .stall = 1s,
                           .stall_bytes = 100,
                           .body_limit = 0,
                           .connect = 3s,
                           .tls_handshake = 1s};

TEST(TransferWatchdog, KeepsTheBoundsOfEachPhase) {
  const WatchCase cases[] = {
      {"a request body that stops going out",
       1000,
       {{0ms, 0, 0, false, Stop::None, true},
        {999ms, 99, 0, false, Stop::None, true},
        {1000ms, 99, 0, false, Stop::SendStall, true}}},
      {"a request body of which not one byte goes out",
       1000,
       {{0ms, 0, 0, false, Stop::None, true},
        {999ms, 0, 0, false, Stop::None, true},
        {1000ms, 0, 0, false, Stop::NotSent, true}}},
      {"a body of which one byte went out has stalled, it was sent in part",
       1000,
       {{0ms, 0, 0, false, Stop::None, true},
        {999ms, 1, 0, false, Stop::None, true},
        {1000ms, 1, 0, false, Stop::SendStall, true}}},
      {"a request body that keeps going out, a window per 100 bytes",
       1000,
       {{0ms, 0, 0, false, Stop::None, true},
        {900ms, 100, 0, false, Stop::None, true},
        {1800ms, 150, 0, false, Stop::None, true},
        {1899ms, 150, 0, false, Stop::None, true},
        {1900ms, 150, 0, false, Stop::SendStall, true}}},
      {"a head that comes late, counted from the request's end",
       1000,
       {{0ms, 0, 0, false, Stop::None, true},
        {500ms, 1000, 0, false, Stop::None, true},
        {2500ms, 1000, 0, false, Stop::None, false},
        {2501ms, 1000, 0, false, Stop::HeadTimeout, false}}},
      {"a request without body that never reaches the connection",
       0,
       {{0ms, 0, 0, false, Stop::None, false, false},
        {999ms, 0, 0, false, Stop::None, false, false},
        {1000ms, 0, 0, false, Stop::NotSent, false, false}}},
      {"a request without body that reaches the connection late waits for the head",
       0,
       {{0ms, 0, 0, false, Stop::None, false, false},
        {999ms, 0, 0, false, Stop::None, false, true},
        {2000ms, 0, 0, false, Stop::None, false, true},
        {2001ms, 0, 0, false, Stop::HeadTimeout, false, true}}},
      {"a request without body waits for the head alone",
       0,
       {{0ms, 0, 0, false, Stop::None, false},
        {1500ms, 0, 0, false, Stop::None, false},
        {2000ms, 0, 0, false, Stop::None, false},
        {2001ms, 0, 0, false, Stop::HeadTimeout, false}}},
      {"a body that stops coming in, in a window of its own",
       0,
       {{0ms, 0, 0, false, Stop::None, false},
        {1900ms, 0, 0, true, Stop::None, false},
        {2800ms, 0, 99, true, Stop::None, false},
        {2900ms, 0, 99, true, Stop::ReadStall, false}}},
      {"a body that keeps coming in",
       10,
       {{0ms, 10, 0, false, Stop::None, true},
        {100ms, 10, 0, true, Stop::None, false},
        {1000ms, 10, 100, true, Stop::None, false},
        {1900ms, 10, 200, true, Stop::None, false},
        {2800ms, 10, 300, true, Stop::None, false}}},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TransferWatchdog watchdog(kBounds, c.upload_size);
    const TransferWatchdog::Clock::time_point start{};
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::to_string(step.at.count()) + " ms");
      const TransferWatchdog::Progress progress{step.uploaded, step.downloaded, step.final_head,
                                                step.written};
      EXPECT_EQ(watchdog.sending(progress), step.sending);
      EXPECT_EQ(watchdog.check(progress, start + step.at), step.stop);
    }
  }
}

TEST(TransferWatchdog, BoundsConnectAndHandshakeEachOnTheirOwn) {
  struct ConnectCase {
    std::chrono::milliseconds elapsed;
    std::optional<std::chrono::milliseconds> tcp_up;
    Stop stop;
  };
  const ConnectCase cases[] = {
      {0ms, std::nullopt, Stop::None},
      {3000ms, std::nullopt, Stop::None},
      {3001ms, std::nullopt, Stop::ConnectTimeout},
      {10ms, 10ms, Stop::None},
      {1010ms, 10ms, Stop::None},
      {1011ms, 10ms, Stop::HandshakeTimeout},
      // A slow connect leaves the handshake its whole bound.
      {3900ms, 2900ms, Stop::None},
      {3901ms, 2900ms, Stop::HandshakeTimeout},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.elapsed.count()) + " ms, TCP up after " +
                 (c.tcp_up ? std::to_string(c.tcp_up->count()) + " ms" : "never"));
    const std::optional<TransferWatchdog::Clock::duration> tcp_up =
        c.tcp_up ? std::optional<TransferWatchdog::Clock::duration>(*c.tcp_up) : std::nullopt;
    EXPECT_EQ(TransferWatchdog::connecting(kBounds, c.elapsed, tcp_up), c.stop);
  }
}

TEST(TransferWatchdog, NamesTheBoundInItsCause) {
  EXPECT_EQ(TransferWatchdog::stopCause(Stop::HeadTimeout, kBounds),
            "no response within 2 seconds after the request was sent");
  EXPECT_EQ(TransferWatchdog::stopCause(Stop::SendStall, kBounds),
            "no progress for 1 second while sending the request");
  EXPECT_EQ(TransferWatchdog::stopCause(Stop::NotSent, kBounds),
            "request could not be sent within 1 second");
  EXPECT_EQ(TransferWatchdog::stopCause(Stop::ReadStall, kBounds),
            "no progress for 1 second while reading the response body");
  EXPECT_EQ(TransferWatchdog::stopCause(Stop::ConnectTimeout, kBounds),
            "no connection within 3 seconds");
  EXPECT_EQ(TransferWatchdog::stopCause(Stop::HandshakeTimeout, kBounds),
            "TLS handshake not done within 1 second");
  EXPECT_EQ(TransferWatchdog::stopCause(Stop::None, kBounds), "");
}

}  // namespace
}  // namespace debpublish
