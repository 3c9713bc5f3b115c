#include "https_server/http2_connection.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "https_server/free_with.h"
#include "https_server/http2_io.h"
#include "https_server/test_server.h"

namespace testsupport {

namespace {

constexpr size_t kLargestHeaderBlock = size_t{16} << 20;
// How long after an early answer its stream's reset goes out, when it goes out apart.
constexpr std::chrono::milliseconds kResetAfterAnswer{100};

// The HTTP/2 side of one TLS connection; its output is taken with nghttp2_session_mem_send.
class Http2Connection {
 public:
  Http2Connection(TlsStream& stream, int connection, const RequestHandlers& handlers)
      : stream_(stream), connection_(connection), handlers_(handlers) {}

  void serve() {
    if (!startSession()) return;
    std::array<char, 1 << 18> buffer;
    for (;;) {
      if (!sendOutput() || closing_) {
        if (resetting_) stream_.reset();
        return;
      }
      if (!sessionActive(session_.get()) || !receiveInto(session_.get(), stream_, buffer)) return;
      while (!completed_.empty()) {
        const int32_t id = completed_.front();
        completed_.pop_front();
        if (!respond(id)) return;
      }
    }
  }

 private:
  struct Stream {
    RecordedRequest request;
    Reply reply;
    size_t sent = 0;   // body bytes handed to nghttp2
    size_t limit = 0;  // body bytes to send in all
    bool ends_mid_body = false;
    bool answered = false;
    bool request_ended = false;  // the client's END_STREAM has arrived
  };

  using SessionPtr = std::unique_ptr<nghttp2_session, FreeWith<nghttp2_session_del>>;
  using OptionPtr = std::unique_ptr<nghttp2_option, FreeWith<nghttp2_option_del>>;
  using CallbacksPtr =
      std::unique_ptr<nghttp2_session_callbacks, FreeWith<nghttp2_session_callbacks_del>>;

  static Http2Connection& self(void* user_data) {
    return *static_cast<Http2Connection*>(user_data);
  }

  bool startSession() {
    nghttp2_session_callbacks* raw_callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&raw_callbacks) != 0) return false;
    const CallbacksPtr callbacks(raw_callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks.get(), onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks.get(), onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks.get(), onDataChunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks.get(), onFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks.get(), onStreamClose);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks.get(), onFrameSent);
    // nghttp2 sends no header block over 64 KiB by default; a script may ask for larger fields.
    nghttp2_option* raw_option = nullptr;
    if (nghttp2_option_new(&raw_option) != 0) return false;
    const OptionPtr option(raw_option);
    nghttp2_option_set_max_send_header_block_length(option.get(), kLargestHeaderBlock);
    // A window that is never opened again: nghttp2 sends no WINDOW_UPDATE of its own.
    if (handlers_.unread_window != 0) nghttp2_option_set_no_auto_window_update(option.get(), 1);
    nghttp2_session* raw_session = nullptr;
    if (nghttp2_session_server_new2(&raw_session, callbacks.get(), this, option.get()) != 0) {
      return false;
    }
    session_.reset(raw_session);
    return submitServerSettings(session_.get(), 100, handlers_.unread_window);
  }

  static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      RecordedRequest& request = self(user_data).streams_[frame->hd.stream_id].request;
      request.protocol = "HTTP/2";
      request.connection = self(user_data).connection_;
    }
    return 0;
  }

  static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                      size_t name_length, const uint8_t* value, size_t value_length, uint8_t,
                      void* user_data) {
    auto& streams = self(user_data).streams_;
    const auto found = streams.find(frame->hd.stream_id);
    if (found == streams.end()) return 0;
    RecordedRequest& request = found->second.request;
    const Header& header = request.headers.emplace_back(
        Header{std::string(reinterpret_cast<const char*>(name), name_length),
               std::string(reinterpret_cast<const char*>(value), value_length)});
    if (header.name == ":method") request.method = header.value;
    if (header.name == ":path") request.target = header.value;
    if (header.name == ":authority" || (header.name == "host" && request.authority.empty())) {
      request.authority = header.value;
    }
    return 0;
  }

  static int onDataChunk(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data,
                         size_t length, void* user_data) {
    auto& streams = self(user_data).streams_;
    const auto found = streams.find(stream_id);
    if (found != streams.end()) {
      takeBody(found->second.request, {reinterpret_cast<const char*>(data), length});
    }
    return 0;
  }

  // Queues a request to be answered once its END_STREAM arrives, or its HEADERS when answering
  // early.
  static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    Http2Connection& connection = self(user_data);
    const auto found = connection.streams_.find(frame->hd.stream_id);
    if (found == connection.streams_.end()) return 0;
    const bool request_head =
        frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST;
    if (request_head && connection.handlers_.sinks) {
      RecordedRequest& request = found->second.request;
      request.body_sink = connection.handlers_.sinks(request);
    }
    const bool carries_request =
        frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA;
    const bool ended = carries_request && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    found->second.request_ended = found->second.request_ended || ended;
    const bool early = connection.handlers_.answer_early && request_head;
    if (ended || early) connection.completed_.push_back(frame->hd.stream_id);
    return 0;
  }

  // Notes an early answer whose last frame nghttp2 has handed out, so that its stream, whose
  // request is still coming, is reset once the answer has been written, or resets it right
  // behind that frame, in the same write, or leaves it open, as early_reset says.
  static int onFrameSent(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    Http2Connection& connection = self(user_data);
    const auto found = connection.streams_.find(frame->hd.stream_id);
    if (found == connection.streams_.end() || found->second.request_ended ||
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return 0;
    }
    switch (connection.handlers_.early_reset) {
      case EarlyReset::None:
        return 0;
      case EarlyReset::Apart:
        connection.answered_early_.push_back(frame->hd.stream_id);
        return 0;
      case EarlyReset::WithAnswer:
        break;
    }
    return nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id,
                                     NGHTTP2_NO_ERROR) == 0
               ? 0
               : NGHTTP2_ERR_CALLBACK_FAILURE;
  }

  // Sends what the session has, then the resets of the streams answered early, in a write of
  // their own after the answers: a client reads the answer before it learns of the reset. The
  // reset follows a moment later, as a server's does over a real network: written at once, both
  // would often reach a loaded client's one read, which is the other case (EarlyReset::WithAnswer).
  bool sendOutput() {
    if (!sendPending(session_.get(), stream_)) return false;
    if (answered_early_.empty()) return true;
    std::this_thread::sleep_for(kResetAfterAnswer);
    for (const int32_t id : std::exchange(answered_early_, {})) {
      if (nghttp2_submit_rst_stream(session_.get(), NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR) != 0) {
        return false;
      }
    }
    return sendPending(session_.get(), stream_);
  }

  static int onStreamClose(nghttp2_session*, int32_t stream_id, uint32_t, void* user_data) {
    Http2Connection& connection = self(user_data);
    connection.streams_.erase(stream_id);
    if (stream_id == connection.close_after_) connection.closing_ = true;
    return 0;
  }

  static ssize_t readBody(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length,
                          uint32_t* flags, nghttp2_data_source* source, void* user_data) {
    Stream& stream = *static_cast<Stream*>(source->ptr);
    if (stream.reply.endless_body) {
      const std::string& unit = stream.reply.body.empty() ? std::string("x") : stream.reply.body;
      for (size_t at = 0; at < length; ++at) {
        buffer[at] = static_cast<uint8_t>(unit[(stream.sent + at) % unit.size()]);
      }
      stream.sent += length;
      return static_cast<ssize_t>(length);
    }
    const size_t count = std::min(length, stream.limit - stream.sent);
    std::memcpy(buffer, stream.reply.body.data() + stream.sent, count);
    stream.sent += count;
    if (stream.sent == stream.limit) {
      if (!stream.ends_mid_body) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
        if (!stream.reply.trailers.empty()) {
          *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
          std::vector<Header> trailers = stream.reply.trailers;
          for (Header& field : trailers) field.name = lowerCased(field.name);
          const std::vector<nghttp2_nv> entries = entriesOf(trailers);
          if (nghttp2_submit_trailer(session, id, entries.data(), entries.size()) != 0) {
            return NGHTTP2_ERR_CALLBACK_FAILURE;
          }
        }
      } else if (count == 0) {
        // A stalled body keeps the connection open and silent.
        const Reply::Misbehave misbehave = stream.reply.misbehave;
        if (misbehave != Reply::Misbehave::StallMidBody) self(user_data).closing_ = true;
        if (misbehave == Reply::Misbehave::ResetMidBody) self(user_data).resetting_ = true;
        return NGHTTP2_ERR_DEFERRED;
      }
    }
    return static_cast<ssize_t>(count);
  }

  // nghttp2's view of the fields, which point into them.
  static std::vector<nghttp2_nv> entriesOf(std::vector<Header>& fields) {
    std::vector<nghttp2_nv> entries;
    for (Header& field : fields) {
      entries.push_back({reinterpret_cast<uint8_t*>(field.name.data()),
                         reinterpret_cast<uint8_t*>(field.value.data()), field.name.size(),
                         field.value.size(), NGHTTP2_NV_FLAG_NONE});
    }
    return entries;
  }

  // The response fields: :status, the script's fields that HTTP/2 allows, lower-cased, and
  // content-length when the script gave none.
  static std::vector<Header> responseFields(const Reply& reply) {
    static constexpr std::string_view kConnectionFields[] = {
        "connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"};
    std::vector<Header> fields{{":status", std::to_string(reply.status)}};
    for (const Header& header : reply.headers) {
      std::string name = lowerCased(header.name);
      if (std::ranges::find(kConnectionFields, name) == std::end(kConnectionFields)) {
        fields.push_back({std::move(name), header.value});
      }
    }
    if (needsContentLength(reply)) {
      fields.push_back({"content-length", std::to_string(reply.body.size())});
    }
    return fields;
  }

  // Answers one complete request; false when the connection is to be closed right away.
  bool respond(int32_t id) {
    const auto found = streams_.find(id);
    if (found == streams_.end()) return true;
    Stream& stream = found->second;
    if (stream.answered) return true;
    stream.answered = true;
    const std::string method = stream.request.method;
    stream.reply = handlers_.answer(std::move(stream.request));
    const Reply& reply = stream.reply;
    if (!stream_.stop().pause(reply.delay) ||
        reply.misbehave == Reply::Misbehave::CloseBeforeAnswer) {
      return false;
    }
    if (reply.misbehave == Reply::Misbehave::GoawayBeforeAnswer) {
      // Sent, then the connection closes (serve() ends once the output is out).
      closing_ = true;
      return nghttp2_submit_goaway(session_.get(), NGHTTP2_FLAG_NONE, std::max(id - 2, 0),
                                   reply.goaway_error, nullptr, 0) == 0;
    }
    if (reply.misbehave == Reply::Misbehave::RefuseStream) {
      return nghttp2_submit_rst_stream(session_.get(), NGHTTP2_FLAG_NONE, id,
                                       NGHTTP2_REFUSED_STREAM) == 0;
    }
    stream.ends_mid_body = reply.misbehave == Reply::Misbehave::CloseMidBody ||
                           reply.misbehave == Reply::Misbehave::ResetMidBody ||
                           reply.misbehave == Reply::Misbehave::StallMidBody;
    const size_t body_size = sendsBody(method, reply) ? reply.body.size() : 0;
    stream.limit = stream.ends_mid_body ? body_size / 2 : body_size;
    if (reply.misbehave == Reply::Misbehave::CloseAfterAnswer) close_after_ = id;

    std::vector<Header> fields = responseFields(reply);
    const std::vector<nghttp2_nv> entries = entriesOf(fields);
    // The close after this answer is announced as HTTP/2 servers do, ahead of the answer, so
    // that the client knows before the answer ends not to send its next request here.
    if (close_after_ == id && nghttp2_submit_goaway(session_.get(), NGHTTP2_FLAG_NONE, id,
                                                    NGHTTP2_NO_ERROR, nullptr, 0) != 0) {
      return false;
    }
    const nghttp2_settings_entry no_streams{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 0};
    if (reply.refuse_streams &&
        nghttp2_submit_settings(session_.get(), NGHTTP2_FLAG_NONE, &no_streams, 1) != 0) {
      return false;
    }
    nghttp2_data_provider provider{};
    provider.source.ptr = &stream;
    provider.read_callback = readBody;
    const bool has_data =
        stream.limit > 0 || stream.ends_mid_body || reply.endless_body || !reply.trailers.empty();
    return nghttp2_submit_response(session_.get(), id, entries.data(), entries.size(),
                                   has_data ? &provider : nullptr) == 0;
  }

  TlsStream& stream_;
  const int connection_;
  const RequestHandlers& handlers_;
  SessionPtr session_;
  std::map<int32_t, Stream> streams_;
  std::deque<int32_t> completed_;
  std::vector<int32_t> answered_early_;  // streams to reset once their answer is out
  int32_t close_after_ = 0;              // the stream whose close ends the connection
  bool closing_ = false;
  bool resetting_ = false;  // the close is a TCP reset
};

}  // namespace

void serveHttp2(TlsStream& stream, int connection, const RequestHandlers& handlers) {
  Http2Connection(stream, connection, handlers).serve();
}

}  // namespace testsupport
