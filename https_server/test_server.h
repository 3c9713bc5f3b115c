#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct Pki;

// An HTTPS server on loopback for tests: TLS 1.2 and 1.3 with a certificate from Pki, HTTP/1.1
// and HTTP/2 chosen by ALPN, answers taken from a script, and every request recorded.
//
// ALPN: Protocol::Http1 selects "http/1.1" (a client offering only h2 gets no ALPN and is served
// HTTP/1.1); Protocol::Http2 selects "h2" and refuses the handshake with a no_application_protocol
// alert when the client offers ALPN without h2 (a client sending no ALPN at all is disconnected
// right after the handshake); Protocol::Both takes the first of the client's protocols it knows.
enum class Protocol { Http1, Http2, Both };
enum class Cert { Good, Untrusted, Mismatched, Expired };
// How an HTTP/2 server that answers early (TestServer::Options::answer_early) ends the stream:
// RST_STREAM(NO_ERROR) in a write of its own after the answer, in the same write right behind the
// answer's last frame, or not at all (the stream stays half-open, the rest of the body unread).
enum class EarlyReset { Apart, WithAnswer, None };

struct Header {
  std::string name, value;
  friend bool operator==(const Header&, const Header&) = default;
};

// Takes the body of one request as it arrives, in place of RecordedRequest::body, so that a
// server can take bodies larger than its memory.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes of the body, in order.
  virtual void write(std::string_view bytes) = 0;
};

struct RecordedRequest;

// Called with a request's head (everything but the body) before its first body byte arrives;
// the sink it returns takes the body, and none keeps it in RecordedRequest::body. Runs on the
// connection's thread.
using BodySinkFactory = std::function<std::shared_ptr<BodySink>(const RecordedRequest& head)>;

struct RecordedRequest {
  std::string protocol{};         // "HTTP/1.1" or "HTTP/2"
  std::string method{};           // request line method or :method
  std::string target{};           // request-target or :path, exactly as received
  std::string authority{};        // Host field value or :authority
  std::string raw_head{};         // HTTP/1.1: request line + header block exactly as received,
                                  // through the final CRLF CRLF; HTTP/2: empty
  std::vector<Header> headers{};  // HTTP/1.1: fields in order, names as sent; HTTP/2:
                                  // pseudo-headers first (":method" ...), then the fields
  std::string body{};             // HTTP/1.1: the body (de-chunked if chunked); HTTP/2: all DATA
  std::shared_ptr<BodySink> body_sink{};  // took the body in place of `body`, when one did
  bool chunked = false;                   // HTTP/1.1 body came with Transfer-Encoding: chunked
  int connection = 0;                     // 1-based index of the TCP connection it came on

  // First value of a field, name compared case-insensitively; nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
  int headerCount(std::string_view name) const;
};

struct Reply {
  // Every close is orderly: TLS close_notify, a FIN, then the rest of what the client sends is
  // read and dropped until it closes too.
  enum class Misbehave {
    None,
    CloseBeforeAnswer,   // read the whole request, then close the connection without answering
    CloseMidBody,        // send the head announcing the full body length and half the body, close
    CloseAfterAnswer,    // answer normally (no "Connection: close"), then close the connection;
                         // HTTP/2 sends GOAWAY (NO_ERROR, last stream: this one) just before the
                         // answer
    Hold,                // HTTP/1.1: send what the reply says, then keep the connection open and
                         // silent, reading nothing, until the server stops
    ResetMidBody,        // like CloseMidBody, but the connection ends with a TCP reset: no
                         // close_notify, no FIN
    StallMidBody,        // send the head announcing the full body length and half the body, then
                         // nothing more, the connection open, until the server stops (HTTP/2
                         // goes on reading the client's frames)
    RefuseStream,        // HTTP/2: reset the stream with RST_STREAM(REFUSED_STREAM) in place of an
                         // answer, the connection left open; HTTP/1.1: as CloseBeforeAnswer
    GoawayBeforeAnswer,  // HTTP/2: read the whole request, then send GOAWAY (goaway_error, the
                         // last stream one before this one, which is left unanswered) and close
                         // the connection; HTTP/1.1: as CloseBeforeAnswer
  };
  int status = 200;
  // Sent as given, after the status line. The server adds content-length for the body unless the
  // script set content-length or transfer-encoding (then the body goes out exactly as given), or
  // the status is 1xx or 204. HTTP/2 lower-cases the names and leaves out the fields HTTP/2
  // forbids (connection, keep-alive, proxy-connection, transfer-encoding, upgrade).
  std::vector<Header> headers{};
  std::string body{};  // not sent in answer to HEAD, nor with status 1xx, 204 or 304
  Misbehave misbehave = Misbehave::None;
  uint32_t goaway_error = 0;  // the error code of Misbehave::GoawayBeforeAnswer (RFC 9113 7)
  // Wait before answering (interruptible by shutdown). On HTTP/2 it holds up the whole
  // connection, other streams included.
  std::chrono::milliseconds delay{0};
  // HTTP/1.1: when not empty, these bytes go out as they are in place of the status line, the
  // fields and the body.
  std::string raw{};
  // HTTP/1.1: when set, the bytes of the answer after the first `trickle_after` go out one at a
  // time, this far apart.
  std::chrono::milliseconds trickle{0};
  std::size_t trickle_after = 0;
  // When set, the body never ends: after the head, `body` (or "x" when it is empty) goes out
  // again and again, generated as it is sent, until the client closes or the server stops.
  // HTTP/1.1 announces no length (the body would end with the connection); HTTP/2 sends DATA
  // frames without END_STREAM.
  bool endless_body = false;
  // Trailer fields after the body: HTTP/1.1 sends the body chunked (one chunk, then the last
  // chunk with these fields), HTTP/2 a HEADERS frame after the DATA.
  std::vector<Header> trailers{};
  // HTTP/2: with this answer the server announces that it takes no new stream
  // (SETTINGS_MAX_CONCURRENT_STREAMS 0), so the client's next request can never leave.
  bool refuse_streams = false;
};

// Called on a connection's thread with its socket as soon as it is accepted, before the
// handshake; the function it returns (when not empty) is called on the same thread once the
// connection has closed. For a server that measures its connections (the benchmark's).
using ConnectionWatch = std::function<std::function<void()>(int socket)>;

// Builds the answer to the index-th request (0-based, over the server's life). Runs on the
// connection's thread, so with several connections open it may run on several threads at once.
using Script = std::function<Reply(const RecordedRequest& request, int index)>;

// HTTP/1.1: persistent connections, bodies by Content-Length or chunked, "100 Continue" sent at
// once for "Expect: 100-continue"; the connection is closed after an answer when the request or
// the reply says "Connection: close" or the request is HTTP/1.0. HTTP/2: one nghttp2 server
// session per connection.
class TestServer {
 public:
  struct Options {
    Protocol protocol = Protocol::Both;
    Cert cert = Cert::Good;
    bool ipv6 = false;  // listen on ::1 instead of 127.0.0.1
    // Each connection reads no more than this many bytes of what the client sends and then
    // stops reading, so that the client's bytes pile up unread.
    std::size_t read_limit = SIZE_MAX;
    uint16_t port = 0;  // 0: any free port
    // The certificates to serve, from Pki::instance() when null; must outlive the server.
    const Pki* pki = nullptr;
    bool record = true;  // false: requests() stays empty, for a server that runs for long
    // Offer only TLS 1.0 and 1.1 (at OpenSSL security level 0, which still allows them) in place
    // of TLS 1.2 and 1.3.
    bool legacy_tls = false;
    // Gives the sink that takes each request's body; none: bodies are kept in `body`.
    BodySinkFactory body_sinks{};
    // Answer each request as soon as its head has arrived, before its body, as a server that
    // refuses a body does. HTTP/2 then resets the stream with NO_ERROR as early_reset says;
    // HTTP/1.1 adds "Connection: close", reads and drops what the client sends for a moment
    // (kLinger, or kLingerBytes), and closes with whatever came after unread, which makes the
    // kernel send a reset.
    bool answer_early = false;
    // HTTP/2, with answer_early: whether and how the stream is reset once the answer is out.
    EarlyReset early_reset = EarlyReset::Apart;
    // HTTP/2: other than 0, each stream's flow-control window is this many bytes and is never
    // opened again, as a server that reads no request body leaves it; a client then sends no more
    // of a body than this.
    uint32_t unread_window = 0;
    // Sees each connection as it starts and as it ends; none: connections are not watched.
    ConnectionWatch watch_connections{};
  };
  // Binds the port (0 by default) and is ready to accept when it returns; error() is empty then.
  TestServer();  // default Options
  explicit TestServer(Options options);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer();  // stops promptly and joins every thread

  uint16_t port() const;
  // Why the server could not start (certificate files, socket); empty when it is serving.
  std::string error() const;
  void setScript(Script script);  // default: 200 with an empty body
  // Answers the next requests in order; after the last of them: 200 with an empty body.
  void setReplies(std::vector<Reply> replies);
  std::vector<RecordedRequest> requests() const;  // copy, thread-safe
  // The servers alive now, in the order they were made, so that a check can look at all the
  // traffic of a run. Call it from the thread that makes and destroys the servers.
  static std::vector<const TestServer*> live();
  int connections() const;  // TCP connections accepted
  int handshakes() const;   // TLS handshakes completed

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// How long, and how much, an HTTP/1.1 server that answers early goes on reading before it closes:
// less than a large upload, so that the client is still sending then.
inline constexpr std::chrono::milliseconds kLinger{300};
inline constexpr std::size_t kLingerBytes = std::size_t{1} << 20;

// Helpers for scripts.
std::string gzip(std::string_view data);  // a valid gzip member (zlib)

}  // namespace testsupport
