#include "https_server/http2_io.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

namespace {

constexpr int32_t kWindow = 1 << 30;

// The most of the session's output held before it is written, so that a long answer goes out
// as it is made.
constexpr size_t kLargestWrite = size_t{64} << 10;

}  // namespace

bool submitServerSettings(nghttp2_session* session, uint32_t max_streams, uint32_t stream_window) {
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, max_streams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE,
       stream_window != 0 ? stream_window : static_cast<uint32_t>(kWindow)}};
  return nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, 2) == 0 &&
         nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, kWindow) == 0;
}

bool sendPending(nghttp2_session* session, TlsStream& stream) {
  // nghttp2 hands out its output a piece at a time; the pieces go out together, in as few TLS
  // records as they fit.
  std::string frames;
  while (nghttp2_session_want_write(session) != 0) {
    const uint8_t* data = nullptr;
    const ssize_t count = nghttp2_session_mem_send(session, &data);
    if (count < 0) return false;
    if (count == 0) break;
    frames.append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    if (frames.size() >= kLargestWrite) {
      if (!stream.writeAll(frames)) return false;
      frames.clear();
    }
  }
  return stream.writeAll(frames);
}

bool sessionActive(nghttp2_session* session) {
  return nghttp2_session_want_read(session) != 0 || nghttp2_session_want_write(session) != 0;
}

bool receiveInto(nghttp2_session* session, TlsStream& stream, std::span<char> buffer) {
  const size_t count = stream.readSome(buffer.data(), buffer.size());
  return count > 0 && nghttp2_session_mem_recv(
                          session, reinterpret_cast<const uint8_t*>(buffer.data()), count) >= 0;
}

}  // namespace testsupport
