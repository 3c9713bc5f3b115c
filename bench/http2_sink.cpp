/*
 * Answers HTTP/2 requests by passing bytes between one stream and an nghttp2 session. Each round
 * of the loop writes what the session has queued, reads once and feeds the bytes to the session,
 * whose callbacks count body bytes and note which requests have ended. Those requests are answered
 * after the feed returns, and the answers leave at the start of the next round.
 */
#include "bench/http2_sink.h"

#include <nghttp2/nghttp2.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "https_server/free_with.h"
#include "https_server/http2_io.h"

namespace bench {
namespace {

constexpr size_t kReadSize = 1 << 18;
constexpr std::string_view kAnswer = "{}";

using SessionPtr = std::unique_ptr<nghttp2_session, testsupport::FreeWith<nghttp2_session_del>>;
using CallbacksPtr = std::unique_ptr<nghttp2_session_callbacks,
                                     testsupport::FreeWith<nghttp2_session_callbacks_del>>;

class Http2Sink {
 public:
  Http2Sink(SinkStream& stream, SinkCounters& counters) : stream_(stream), counters_(counters) {}

  void serve() {
    if (!startSession()) return;
    std::vector<uint8_t> buffer(kReadSize);
    for (;;) {
      // Queued answers go out before the read: a client waiting for one might send nothing more,
      // and the read would then wait in vain.
      if (!sendWanted() || !testsupport::sessionActive(session_.get())) return;
      const size_t count = stream_.readSome(reinterpret_cast<char*>(buffer.data()), buffer.size());
      if (count == 0 || nghttp2_session_mem_recv(session_.get(), buffer.data(), count) < 0) return;
      // One read can end several requests, say streams 1 and 3; both are answered here, and
      // clearing the list keeps the next round from answering them again.
      for (const int32_t id : completed_) {
        if (!respond(id)) return;
      }
      completed_.clear();
    }
  }

 private:
  static Http2Sink& self(void* user_data) { return *static_cast<Http2Sink*>(user_data); }

  // Sends what the session has queued (its SETTINGS, answers, window updates); during a body
  // it mostly has nothing, and then costs no call into nghttp2's sender.
  bool sendWanted() {
    while (nghttp2_session_want_write(session_.get()) != 0) {
      const uint8_t* data = nullptr;
      // nghttp2 owns the bytes behind `data` and keeps them valid only until the next call of this
      // function, so they are written out before the loop goes round.
      const ssize_t count = nghttp2_session_mem_send(session_.get(), &data);
      if (count < 0) return false;
      if (count == 0) return true;
      if (!stream_.writeAll({reinterpret_cast<const char*>(data), static_cast<size_t>(count)})) {
        return false;
      }
    }
    return true;
  }

  bool startSession() {
    nghttp2_session_callbacks* raw_callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&raw_callbacks) != 0) return false;
    // The session takes its own copy of the callbacks, so this set can be freed on return. It also
    // keeps `this` as user_data, so the object must stay in place while the session lives.
    const CallbacksPtr callbacks(raw_callbacks);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks.get(), onDataChunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks.get(), onFrame);
    nghttp2_session* raw_session = nullptr;
    if (nghttp2_session_server_new(&raw_session, callbacks.get(), this) != 0) return false;
    session_.reset(raw_session);
    return testsupport::submitServerSettings(session_.get(), 100);
  }

  static int onDataChunk(nghttp2_session*, uint8_t, int32_t, const uint8_t*, size_t length,
                         void* user_data) {
    self(user_data).counters_.body_bytes += length;
    return 0;
  }

  static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    const bool carries_request =
        frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA;
    // END_STREAM comes on HEADERS for a request without a body or with trailers, otherwise on its
    // last DATA frame, so both types are checked.
    if (carries_request && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
      self(user_data).completed_.push_back(frame->hd.stream_id);
    }
    return 0;
  }

  static ssize_t readAnswer(nghttp2_session*, int32_t, uint8_t* buffer, size_t length,
                            uint32_t* flags, nghttp2_data_source*, void*) {
    const size_t count = std::min(length, kAnswer.size());
    std::memcpy(buffer, kAnswer.data(), count);
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
  }

  bool respond(int32_t id) {
    ++counters_.requests;
    static constexpr std::array<std::array<const char*, 2>, 3> kFields = {{
        {":status", "200"},
        {"content-type", "application/json"},
        {"content-length", "2"},
    }};
    std::vector<nghttp2_nv> entries;
    for (const auto& [name, value] : kFields) {
      // nghttp2_nv takes non-const pointers, hence the casts; with no NO_COPY flag set, nghttp2
      // copies names and values as the response is submitted, so `entries` may end with this call.
      entries.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
                         reinterpret_cast<uint8_t*>(const_cast<char*>(value)), std::strlen(name),
                         std::strlen(value), NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider provider{};
    provider.read_callback = readAnswer;
    return nghttp2_submit_response(session_.get(), id, entries.data(), entries.size(), &provider) ==
           0;
  }

  SinkStream& stream_;
  SinkCounters& counters_;
  SessionPtr session_;
  std::vector<int32_t> completed_;
};

}  // namespace

void sinkHttp2(SinkStream& stream, SinkCounters& counters) { Http2Sink(stream, counters).serve(); }

}  // namespace bench
