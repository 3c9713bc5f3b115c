/*
 * Drives one transfer in a loop of perform, read results and wait, and measures the connecting
 * phase against its bounds in each round until `connected` reports that the connection is up.
 */
#include "client/watched_perform.h"

#include <chrono>
#include <optional>

namespace debpublish {
namespace {

// How often a transfer that is still connecting looks at its bounds.
constexpr int kConnectPollMs = 100;

}  // namespace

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
    // Messages of other handles on the same multi are read and dropped. The result is copied at
    // once, because a message does not outlive the removal of its handle.
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (!connected()) {
      // libcurl names the local port once the TCP connection is up, and not before.
      long local_port = 0;
      curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &local_port);
      const Clock::time_point now = Clock::now();
      // Set once, in the first round that sees a port, so it can be late by about one wait.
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
  // Every break leads here, so an added handle is detached on failure too.
  curl_multi_remove_handle(multi, handle);
  return result;
}

}  // namespace debpublish
