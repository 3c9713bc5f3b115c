#include "client/transfer_watchdog.h"

#include "client/curl_handle.h"
#include "util/units.h"

namespace debpublish {
namespace {

// How often a transfer that is still connecting looks at its bounds.
constexpr int kConnectPollMs = 100;

}  // namespace

bool TransferWatchdog::keepsMoving(Phase phase, std::uint64_t count, Clock::time_point now) {
  if (phase != window_phase_ || count - window_count_ >= bounds_.stall_bytes) {
    window_phase_ = phase;
    window_start_ = now;
    window_count_ = count;
    return true;
  }
  return now - window_start_ < bounds_.stall;
}

TransferWatchdog::Stop TransferWatchdog::check(const Progress& progress, Clock::time_point now) {
  if (progress.final_head) {
    return keepsMoving(Phase::Reading, progress.downloaded, now) ? Stop::None : Stop::ReadStall;
  }
  if (!sent_at_) {
    if (progress.uploaded < upload_size_) {
      if (keepsMoving(Phase::Sending, progress.uploaded, now)) return Stop::None;
      return progress.uploaded == 0 ? Stop::NotSent : Stop::SendStall;
    }
    sent_at_ = now;
  }
  // libcurl takes a request for sent once HTTP/2 has it, even while the connection holds it back.
  if (!progress.written && now - *sent_at_ >= bounds_.stall) return Stop::NotSent;
  return now - *sent_at_ <= bounds_.response_head ? Stop::None : Stop::HeadTimeout;
}

TransferWatchdog::Stop TransferWatchdog::connecting(const ClientBounds& bounds,
                                                    Clock::duration elapsed,
                                                    std::optional<Clock::duration> tcp_up) {
  if (!tcp_up) return elapsed > bounds.connect ? Stop::ConnectTimeout : Stop::None;
  return elapsed - *tcp_up > bounds.tls_handshake ? Stop::HandshakeTimeout : Stop::None;
}

std::string TransferWatchdog::stopCause(Stop stop, const ClientBounds& bounds) {
  switch (stop) {
    case Stop::HeadTimeout:
      return "no response within " + durationText(bounds.response_head) +
             " after the request was sent";
    case Stop::SendStall:
      return "no progress for " + durationText(bounds.stall) + " while sending the request";
    case Stop::NotSent:
      return "request could not be sent within " + durationText(bounds.stall);
    case Stop::ReadStall:
      return "no progress for " + durationText(bounds.stall) + " while reading the response body";
    case Stop::ConnectTimeout:
      return "no connection within " + durationText(bounds.connect);
    case Stop::HandshakeTimeout:
      return "TLS handshake not done within " + durationText(bounds.tls_handshake);
    case Stop::None:
      break;
  }
  return {};
}

CURLcode performWatched(CURLM* multi, CURL* handle, const ClientBounds& bounds,
                        const std::function<bool()>& connected, TransferWatchdog::Stop& stop) {
  using Clock = TransferWatchdog::Clock;
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) return CURLE_FAILED_INIT;
  const Clock::time_point start = Clock::now();
  std::optional<Clock::duration> tcp_up;  // after the start
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (!connected()) {
      // libcurl names the local port once the TCP connection is up, and not before.
      const long local_port = transferInfo<long>(handle, CURLINFO_LOCAL_PORT).value_or(0);
      const Clock::time_point now = Clock::now();
      if (local_port != 0 && !tcp_up) tcp_up = now - start;
      stop = TransferWatchdog::connecting(bounds, now - start, tcp_up);
      if (stop != TransferWatchdog::Stop::None) {
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
    }
    if (curl_multi_poll(multi, nullptr, 0, kConnectPollMs, nullptr) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  curl_multi_remove_handle(multi, handle);
  return result;
}

}  // namespace debpublish
