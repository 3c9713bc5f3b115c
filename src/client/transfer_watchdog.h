#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/client_config.h"

namespace debpublish {

// Keeps the time bounds of one transfer once its connection is up (performWatched keeps the
// connect and handshake bounds before): the request must keep going out, the final response head
// must follow within its bound, and the body must keep coming in. It is told what the transfer has
// moved, with the time.
class TransferWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // Why a transfer must stop.
  // NotSent: not one byte of the request went out within the stall bound, as when an HTTP/2
  // server allows no new stream.
  enum class Stop {
    None,
    HeadTimeout,
    SendStall,
    NotSent,
    ReadStall,
    ConnectTimeout,
    HandshakeTimeout
  };

  // What a transfer has moved so far.
  struct Progress {
    std::uint64_t uploaded = 0;    // bytes of the request body sent
    std::uint64_t downloaded = 0;  // bytes of the response body read
    bool final_head = false;       // the final response head has arrived whole
    // Some byte of the request has reached the connection since the request began; true when
    // that cannot be told.
    bool written = true;
  };

  // For a request whose body holds `upload_size` bytes (0 for none).
  TransferWatchdog(const ClientBounds& bounds, std::uint64_t upload_size)
      : bounds_(bounds), upload_size_(upload_size) {}

  // Whether the transfer breaks a bound at `now`, by what it has moved.
  Stop check(const Progress& progress, Clock::time_point now);

  // Whether a transfer that is still connecting, `elapsed` after it started, breaks a bound: the
  // connect bound until the TCP connection is up (`tcp_up`, after the start), then the handshake
  // bound from there.
  static Stop connecting(const ClientBounds& bounds, Clock::duration elapsed,
                         std::optional<Clock::duration> tcp_up);

  // Whether the request body is still going out, by what the transfer has moved.
  bool sending(const Progress& progress) const {
    return !progress.final_head && !sent_at_ && upload_size_ > 0;
  }

  // The cause of a stop: "no response within 1 minute after the request was sent", "no progress
  // for 1 minute while sending the request", "request could not be sent within 1 minute", "no
  // progress for 1 minute while reading the response body", "no connection within 1 minute",
  // "TLS handshake not done within 1 minute".
  static std::string stopCause(Stop stop, const ClientBounds& bounds);

 private:
  // The parts of a transfer that the stall bound watches, each on its own counter.
  enum class Phase { None, Sending, Reading };

  // Whether the phase's counter moved enough within the stall bound; a new phase starts a new
  // window.
  bool keepsMoving(Phase phase, std::uint64_t count, Clock::time_point now);

  const ClientBounds& bounds_;
  const std::uint64_t upload_size_;
  std::optional<Clock::time_point> sent_at_;  // when the whole request had gone out
  Phase window_phase_ = Phase::None;
  Clock::time_point window_start_{};
  std::uint64_t window_count_ = 0;
};

// Runs the transfer of `handle` on `multi` to its end and returns its result. Until `connected()`
// says that the connection is up, it keeps the connect and TLS handshake bounds itself (libcurl
// calls the progress callback, which keeps the other bounds, only now and then before): when one
// breaks, it stops the transfer, sets `stop`, and returns CURLE_OPERATION_TIMEDOUT.
CURLcode performWatched(CURLM* multi, CURL* handle, const ClientBounds& bounds,
                        const std::function<bool()>& connected, TransferWatchdog::Stop& stop);

}  // namespace debpublish
