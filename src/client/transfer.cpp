#include "client/transfer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "client/cookies.h"
#include "client/curl_handle.h"
#include "client/failure_hint.h"
#include "client/transfer_watchdog.h"
#include "util/ascii.h"
#include "util/limits.h"
#include "util/quote.h"
#include "util/units.h"

namespace debpublish {
namespace {

constexpr long kHappyEyeballsMs = 300;
constexpr long kKeepAliveProbeSeconds = 30;
constexpr long kContinueWaitMs = 1'000;
constexpr long kIdleConnectionMaxSeconds = 90;
// libcurl 7.88 hands a request head without body to TLS only in one piece of at most its upload
// buffer (what does not fit is never sent), so the buffer has the largest size libcurl takes; a
// body read from its source is read in pieces of that size, few calls for a large package.
constexpr long kUploadBufferSize = 2L << 20;
constexpr const char* kConnectionClosed = "connection closed before a response arrived";
constexpr const char* kStreamRefused = "server refused the request (HTTP/2 REFUSED_STREAM)";
constexpr const char* kHeadCutOff = "connection closed before the response head was complete";
constexpr const char* kConflictingLength = "response head with conflicting Content-Length fields";
constexpr const char* kAnswerLost =
    "server reset the stream in the same TLS record as its answer, which libcurl cannot read";
constexpr const char* kLengthBeyondRange = "answer with a Content-Length beyond 2^63";

// The names of HTTP/2's error codes (RFC 9113 section 7), by code.
constexpr std::array<const char*, 14> kHttp2Errors = {"NO_ERROR",
                                                      "PROTOCOL_ERROR",
                                                      "INTERNAL_ERROR",
                                                      "FLOW_CONTROL_ERROR",
                                                      "SETTINGS_TIMEOUT",
                                                      "STREAM_CLOSED",
                                                      "FRAME_SIZE_ERROR",
                                                      "REFUSED_STREAM",
                                                      "CANCEL",
                                                      "COMPRESSION_ERROR",
                                                      "CONNECT_ERROR",
                                                      "ENHANCE_YOUR_CALM",
                                                      "INADEQUATE_SECURITY",
                                                      "HTTP_1_1_REQUIRED"};

// The failure of a request whose connection the server ended with GOAWAY before the answer came,
// however libcurl went on (it sends the request again on a new connection when the GOAWAY leaves
// the stream out, and fails it as an error of HTTP/2's framing when the GOAWAY carries an error):
// one text, with the error code unless it is NO_ERROR.
std::string goawayCause(std::uint32_t error) {
  std::string code;
  if (error < kHttp2Errors.size()) {
    code = kHttp2Errors[error];
  } else {
    code = "error 0x";
    appendHex(code, error, 8);
  }
  return "server closed the connection (HTTP/2 GOAWAY" +
         (error == 0 ? std::string() : ", " + code) + ") before it answered";
}

// Sets options on an easy handle, keeping the first failure: an option that
// the linked libcurl lacks fails here rather than silently.
class EasyOptions {
 public:
  explicit EasyOptions(CURL* easy) : easy_(easy) {}

  template <typename Value>
  EasyOptions& set(CURLoption option, Value value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

// Appends a line to a header list; false when libcurl could not allocate it.
bool appendHeader(CurlSlist& list, const char* line) {
  curl_slist* extended = curl_slist_append(list.get(), line);
  if (extended == nullptr) return false;
  static_cast<void>(list.release());  // the old head is part of `extended`
  list.reset(extended);
  return true;
}

// Fills `headers` with the header lines of one request of a chain: Host (the URL's authority as
// written, port included), User-Agent, Accept-Encoding gzip, the body's Content-Type, and
// Authorization (`authorization` as its value) and Referer where the hop carries them. libcurl's
// own Accept, Expect and default Content-Type are removed. Fails only when memory runs out.
bool requestHeaders(const Hop& hop, const Body& body, std::string_view user_agent,
                    std::string_view authorization, CurlSlist& headers) {
  const std::string lines[] = {
      "Host: " + hop.url.hostPort(),
      "User-Agent: " + std::string(user_agent),
      "Accept:",
      "Expect:",
      "Accept-Encoding: gzip",
      body.content_type.empty() ? std::string("Content-Type:")
                                : "Content-Type: " + body.content_type,
      hop.with_authorization ? "Authorization: " + std::string(authorization) : std::string(),
      hop.referer.empty() ? std::string() : "Referer: " + hop.referer,
  };
  for (const std::string& line : lines) {
    if (!line.empty() && !appendHeader(headers, line.c_str())) return false;
  }
  return true;
}

// Hands the body of one request of a chain to libcurl: a body read from its source as it goes
// out (from offset 0 on every request of the chain), a body held whole, or none (a GET or a
// DELETE, or a POST or PUT with an empty body). The length is always declared before the first
// byte, so nothing goes out chunked. A body read from its source goes out in full TCP segments
// until its last bytes (ConnectionProbe::bodyTaken).
class RequestBody {
 public:
  // `connection` is told what of the body libcurl takes.
  RequestBody(const Hop& hop, const Body& body, ConnectionProbe& connection)
      : hop_(hop),
        body_(body),
        source_(hop.with_body ? body.source.get() : nullptr),
        size_(hop.with_body ? body.size() : 0),
        connection_(connection) {}
  ~RequestBody() = default;
  // libcurl's callbacks hold its address.
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // The bytes that the request carries.
  std::uint64_t size() const { return size_; }
  // Sets the method's and the body's options; libcurl's callbacks then read through this object,
  // which must outlive the transfer.
  void setOptions(EasyOptions& setup) {
    if (source_ != nullptr) {
      setup.set(CURLOPT_POST, 1L)
          .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size_))
          .set(CURLOPT_READFUNCTION, onRead)
          .set(CURLOPT_READDATA, this)
          .set(CURLOPT_SEEKFUNCTION, onSeek)
          .set(CURLOPT_SEEKDATA, this);
    } else if (hop_.with_body) {
      // The body goes out from the caller's buffer as it is.
      setup.set(CURLOPT_POST, 1L)
          .set(CURLOPT_POSTFIELDS, body_.bytes.data())
          .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.bytes.size()));
    } else if (hop_.method == Method::Get || hop_.method == Method::Delete) {
      // No body and no Content-Length.
      setup.set(CURLOPT_HTTPGET, 1L);
    } else {
      // A POST or PUT without body says that its body is empty.
      setup.set(CURLOPT_POST, 1L)
          .set(CURLOPT_POSTFIELDS, "")
          .set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    }
    if (hop_.method != Method::Get && hop_.method != Method::Post) {
      setup.set(CURLOPT_CUSTOMREQUEST, methodName(hop_.method));
    }
  }
  // Why the source could not be read; a failed read aborts the transfer before the rest of the
  // body, its last byte included, goes out. Empty while every read succeeded.
  const Error& error() const { return error_; }

 private:
  // Hands libcurl the source's next bytes, straight into its upload buffer.
  static size_t onRead(char* into, size_t size, size_t count, void* user) {
    auto& self = *static_cast<RequestBody*>(user);
    const Result<std::size_t> got = self.source_->read(self.offset_, {into, size * count});
    if (!got.ok()) {
      self.error_ = got.error();
      return CURL_READFUNC_ABORT;
    }
    self.offset_ += got.value();
    self.connection_.bodyTaken(self.offset_ < self.size_);
    return got.value();
  }

  // Moves the next byte to read, for libcurl's rewinds of the body.
  static int onSeek(void* user, curl_off_t offset, int origin) {
    auto& self = *static_cast<RequestBody*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > self.size_) {
      return CURL_SEEKFUNC_FAIL;
    }
    self.offset_ = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  const Hop& hop_;
  const Body& body_;
  BodySource* const source_;  // null: the body, if any, is held whole
  const std::uint64_t size_;
  std::uint64_t offset_ = 0;  // the next byte of the source to hand to libcurl
  ConnectionProbe& connection_;
  Error error_;
};

// What one transfer of a chain saw and collected.
struct Exchange {
  Exchange(CURL* easy, const Hop& hop, const Body& body, const TransferSettings& settings,
           Response& into)
      : handle(easy),
        sockets(*settings.sockets),
        request_body(hop, body, connection),
        upload_size(request_body.size()),
        config(settings.config),
        watchdog(settings.config.bounds, upload_size),
        response(into) {}

  CURL* const handle;
  const ConnectionSockets& sockets;
  ConnectionProbe connection;  // from the prerequest callback on
  // For a request without body: what the socket had taken from its writer when the request
  // began, while no byte of the request is known to have gone out since.
  std::optional<std::uint64_t> written_before;
  RequestBody request_body;
  const std::uint64_t upload_size;
  const ClientConfig& config;
  TransferWatchdog watchdog;
  Response& response;
  ResponseHeads heads;

  // Whether the whole answer has come: its final head and all the body that the head announces.
  bool answered() const { return heads.answerComplete(response.body.size()); }

  // When the progress callback first saw the whole answer with the whole body handed to libcurl.
  std::optional<TransferWatchdog::Clock::time_point> answered_at;

  int prereq_calls = 0;
  // libcurl opened the connection that the request went out on for this transfer.
  bool new_connection = false;
  // The server sent GOAWAY on the request's connection, with this error code.
  std::optional<std::uint32_t> goaway;
  // libcurl sent the request again after an HTTP/2 server refused its stream on a connection
  // that stayed open.
  bool refused = false;
  TransferWatchdog::Stop stop = TransferWatchdog::Stop::None;
  bool body_too_large = false;
  bool conflicting_length = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

int onPrereq(void* user, char*, char*, int peer_port, int local_port) {
  // libcurl sends a request again on a new connection when a reused one closes before any
  // response byte, even after the request went out whole; each request goes out once.
  auto& exchange = *static_cast<Exchange*>(user);
  if (++exchange.prereq_calls > 1) {
    // The connection that libcurl gave up on was the last it closed, before this one opened. A
    // stream that libcurl's own HTTP/2 session ended leaves a text; a refused one, none.
    exchange.refused = exchange.connection.http2() && exchange.error_buffer[0] == '\0' &&
                       exchange.sockets.lastClosedWhilePeerOpen(exchange.connection.socket());
    return CURL_PREREQFUNC_ABORT;
  }
  exchange.new_connection = transferInfo<long>(exchange.handle, CURLINFO_NUM_CONNECTS) != 0L;
  exchange.connection.attach(exchange.handle, exchange.sockets.find(local_port, peer_port));
  // A request with a body shows its progress in libcurl's upload count; one without, only on its
  // socket.
  if (exchange.upload_size == 0) exchange.written_before = exchange.connection.written();
  return CURL_PREREQFUNC_OK;
}

// What the transfer has moved so far, as the watchdog sees it.
TransferWatchdog::Progress progressOf(Exchange& exchange, curl_off_t downloaded,
                                      curl_off_t uploaded) {
  if (exchange.written_before &&
      (exchange.heads.started() || exchange.connection.written() != exchange.written_before)) {
    exchange.written_before.reset();
  }
  return {static_cast<std::uint64_t>(uploaded), static_cast<std::uint64_t>(downloaded),
          exchange.heads.finalComplete(), !exchange.written_before.has_value()};
}

// Tells the caller how much of the body has gone out, and stops a transfer that breaks a bound
// once its connection is up, or whose whole answer came while its body was still going out: a
// server that answers before it has read the body reads no more of it, and libcurl 7.88 goes on
// offering the rest to a stream that the server has ended, over HTTP/2 without ever waiting.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.prereq_calls == 0) return 0;
  if (exchange.answered()) {
    if (static_cast<std::uint64_t>(uploaded) < exchange.upload_size) return 1;
    const TransferWatchdog::Clock::time_point now = TransferWatchdog::Clock::now();
    if (!exchange.answered_at) exchange.answered_at = now;
    if (now - *exchange.answered_at >= limits::kAnsweredTransferEnd) return 1;
  }
  const TransferWatchdog::Progress progress = progressOf(exchange, downloaded, uploaded);
  if (exchange.config.upload_progress && exchange.watchdog.sending(progress)) {
    exchange.config.upload_progress(progress.uploaded, exchange.upload_size);
  }
  const TransferWatchdog::Stop stop =
      exchange.watchdog.check(progress, TransferWatchdog::Clock::now());
  if (stop == TransferWatchdog::Stop::None) return 0;
  exchange.stop = stop;
  return 1;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.heads.addLine({data, size * count})) return size * count;
  exchange.conflicting_length = true;
  return 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string& body = exchange.response.body;
  const std::size_t limit = exchange.config.bounds.body_limit;
  if (size * count > limit - body.size()) {
    exchange.body_too_large = true;
    return 0;
  }
  // Room for the whole body that the head announces, when it fits the limit; otherwise the room
  // doubles, never beyond the limit.
  if (body.size() + size * count > body.capacity()) {
    const curl_off_t announced =
        transferInfo<curl_off_t>(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T).value_or(-1);
    const std::size_t wanted =
        announced > 0 && static_cast<std::uint64_t>(announced) <= limit
            ? static_cast<std::size_t>(announced)
            : std::min(std::max(body.size() + size * count, 2 * body.capacity()), limit);
    body.reserve(std::max(wanted, body.size() + size * count));
  }
  body.append(data, size * count);
  return size * count;
}

// What the request is and how it goes out: its URL and header list, HTTP/2 over TLS 1.2 or
// later, libcurl's redirects off (the chain follows them itself), its error text into the
// exchange's buffer.
void setRequestOptions(EasyOptions& setup, Exchange& exchange, const Hop& hop,
                       const CurlSlist& headers) {
  setup.set(CURLOPT_URL, hop.url.requestUrl().c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_PATH_AS_IS, 1L)
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS))
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_EXPECT_100_TIMEOUT_MS, kContinueWaitMs)
      .set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize)
      .set(CURLOPT_HTTPHEADER, headers.get())
      .set(CURLOPT_ERRORBUFFER, exchange.error_buffer);
  exchange.request_body.setOptions(setup);
}

// How the connection is made and kept: its bounds, keep-alive and age, the proxy (with a tunnel)
// or none, the trusted roots of the server and of an https proxy, and the shared cookie store.
void setConnectionOptions(EasyOptions& setup, const std::string& proxy,
                          const TransferSettings& settings) {
  const ClientConfig& config = settings.config;
  // The watchdog keeps the connect and handshake bounds each on its own; libcurl's bound on
  // both together only backs it up.
  setup
      .set(CURLOPT_CONNECTTIMEOUT_MS,
           static_cast<long>((config.bounds.connect + config.bounds.tls_handshake).count()))
      .set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsMs)
      .set(CURLOPT_TCP_KEEPALIVE, 1L)
      .set(CURLOPT_TCP_KEEPIDLE, kKeepAliveProbeSeconds)
      .set(CURLOPT_TCP_KEEPINTVL, kKeepAliveProbeSeconds)
      .set(CURLOPT_MAXAGE_CONN, kIdleConnectionMaxSeconds)
      .set(CURLOPT_PROXY, proxy.c_str())
      .set(CURLOPT_NOPROXY, "")
      .set(CURLOPT_HTTPPROXYTUNNEL, proxy.empty() ? 0L : 1L)
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  setup.set(CURLOPT_SHARE, settings.cookies).set(CURLOPT_COOKIEFILE, "");
  for (const auto& [file_option, dir_option] :
       {std::pair{CURLOPT_CAINFO, CURLOPT_CAPATH},
        std::pair{CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}}) {
    if (!config.ca_file.empty()) setup.set(file_option, config.ca_file.c_str());
    if (!config.ca_dir.empty()) setup.set(dir_option, config.ca_dir.c_str());
  }
}

// For CURLOPT_DEBUGFUNCTION: libcurl tells of a GOAWAY only in its informational texts
// ("...GOAWAY, error=N, last_stream=M"); one that comes on the request's connection is noted.
// Nothing is printed.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (type != CURLINFO_TEXT || exchange.prereq_calls != 1) return 0;
  constexpr std::string_view kGoaway = "GOAWAY, error=";
  const std::string_view text(data, size);
  const std::size_t at = text.find(kGoaway);
  if (at == std::string_view::npos) return 0;
  const std::string_view code = text.substr(at + kGoaway.size());
  std::uint32_t error = 0;
  std::from_chars(code.data(), code.data() + code.size(), error);
  exchange.goaway = error;
  return 0;
}

// The callbacks through which the exchange follows the transfer: the pool's sockets as they
// open, the connection as the request takes it, the progress, the response head and body, and
// libcurl's informational texts (onDebug).
void setCallbacks(EasyOptions& setup, Exchange& exchange, ConnectionSockets* sockets) {
  setup.set(CURLOPT_SOCKOPTFUNCTION, ConnectionSockets::onSocket)
      .set(CURLOPT_SOCKOPTDATA, sockets)
      .set(CURLOPT_CLOSESOCKETFUNCTION, ConnectionSockets::onClose)
      .set(CURLOPT_CLOSESOCKETDATA, sockets)
      .set(CURLOPT_PREREQFUNCTION, onPrereq)
      .set(CURLOPT_PREREQDATA, &exchange)
      .set(CURLOPT_NOPROGRESS, 0L)
      .set(CURLOPT_XFERINFOFUNCTION, onProgress)
      .set(CURLOPT_XFERINFODATA, &exchange)
      .set(CURLOPT_HEADERFUNCTION, onHeader)
      .set(CURLOPT_HEADERDATA, &exchange)
      .set(CURLOPT_WRITEFUNCTION, onBody)
      .set(CURLOPT_WRITEDATA, &exchange)
      .set(CURLOPT_DEBUGFUNCTION, onDebug)
      .set(CURLOPT_DEBUGDATA, &exchange)
      .set(CURLOPT_VERBOSE, 1L);
}

// Whether the connection ended before any byte of a response: libcurl says so in one way over
// HTTP/1.1 and in another over HTTP/2.
bool closedBeforeAnyAnswer(const Exchange& exchange, CURLcode result) {
  if (result == CURLE_GOT_NOTHING) return true;
  constexpr std::string_view kHttp2Closed = "before end of the underlying stream";
  return !exchange.heads.started() &&
         std::string_view(exchange.error_buffer).ends_with(kHttp2Closed);
}

// Whether the transfer that ended with `result` found no server to answer it: the connection was
// refused, or it broke (TLS handshake included) before any byte of a response came. Over HTTP/2
// libcurl may end such a transfer with its framing layer's code, its error buffer holding the
// write that broke ("Send failure: Broken pipe").
bool serverGone(const Exchange& exchange, CURLcode result) {
  if (result == CURLE_COULDNT_CONNECT) return true;
  const bool broke = result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR ||
                     result == CURLE_SSL_CONNECT_ERROR || result == CURLE_HTTP2 ||
                     result == CURLE_HTTP2_STREAM;
  return broke && !exchange.heads.started();
}

// Whether libcurl gave up on a head that has not ended: over HTTP/1.1 it says "Out of memory"
// when a field is longer than it holds, and allocates nothing else there that could fail.
bool fieldTooLarge(CURLcode result) {
  static_assert(limits::kHeaderFieldBytes == CURL_MAX_HTTP_HEADER);
  return result == CURLE_OUT_OF_MEMORY;
}

// Why the transfer that ended with `result` failed; no cause when its whole answer came.
TransferFailure failureOf(const Exchange& exchange, CURLcode result) {
  using Stop = TransferWatchdog::Stop;
  if (const Error& error = exchange.request_body.error(); !error.empty()) {
    return {error, FailedAt::RequestBody};
  }
  if (exchange.body_too_large) {
    return {bodyTooLargeCause(exchange.config.bounds.body_limit), FailedAt::ResponseBody};
  }
  if (exchange.stop != Stop::None) {
    return {TransferWatchdog::stopCause(exchange.stop, exchange.config.bounds),
            exchange.stop == Stop::ReadStall ? FailedAt::ResponseBody : FailedAt::Exchange};
  }
  if (exchange.conflicting_length) return {kConflictingLength};
  // The whole answer came, and the request ends with it, however libcurl ended the transfer
  // after it: stopped by the progress callback with the body not all sent, or over HTTP/2 failed
  // by the server's RST_STREAM(NO_ERROR) that came with the answer (RFC 9113 section 8.1).
  if (exchange.answered()) return {};
  if (exchange.goaway && !exchange.heads.finalComplete()) {
    return {goawayCause(*exchange.goaway), FailedAt::Exchange, true};
  }
  if (exchange.prereq_calls > 1) {
    return {exchange.refused ? kStreamRefused : kConnectionClosed, FailedAt::Exchange, true};
  }
  // libcurl 7.88 drops the head and body that come in the same read as the stream's
  // RST_STREAM(NO_ERROR), and then fails the rest of the upload on the closed stream without a
  // text; it writes one when the reset came before a whole head, or with an error code.
  if (result == CURLE_HTTP2_STREAM && exchange.error_buffer[0] == '\0' &&
      !exchange.heads.started()) {
    return {kAnswerLost};
  }
  // Over HTTP/2, a server that closes leaves libcurl saying that the stream was not closed
  // cleanly; it says "Empty reply from server" only when nghttp2 itself ended the connection over
  // what the server sent.
  if (result == CURLE_GOT_NOTHING && exchange.connection.http2()) {
    return {"HTTP/2 answer refused: a header field over " +
            byteSizeText(limits::kHttp2HeaderFieldBytes) + " or frames that break HTTP/2"};
  }
  if (closedBeforeAnyAnswer(exchange, result)) return {kConnectionClosed, FailedAt::Exchange, true};
  if (!exchange.heads.finalComplete() && fieldTooLarge(result)) {
    return {"response header field larger than " + byteSizeText(limits::kHeaderFieldBytes)};
  }
  // libcurl's own text names its count and its bound in bytes ("Too large response headers:
  // 307204 > 307200").
  if (std::string_view(exchange.error_buffer).starts_with("Too large response headers")) {
    return {"response heads larger than " + byteSizeText(limits::kResponseHeadsBytes) +
            " (interim heads included)"};
  }
  return {curlCause(exchange.error_buffer, result, exchange.config.redactor),
          exchange.heads.finalComplete() ? FailedAt::ResponseBody : FailedAt::Exchange,
          serverGone(exchange, result)};
}

// Fills the response from what the transfer just made left, read before the handle is reset: its
// status (0 when none came or libcurl cannot tell it), the fields of its final head, its counts
// and time (a count that libcurl cannot give stays 0), and whether a connection kept from before
// carried it (libcurl had opened none for the transfer when the request went out, whatever it
// opened after). False when the status cannot be read.
bool readResponse(const Exchange& exchange, Response& response) {
  CURL* const handle = exchange.handle;
  const std::optional<long> status = transferInfo<long>(handle, CURLINFO_RESPONSE_CODE);
  response.status = status.value_or(0);
  response.location = exchange.heads.location();
  response.content_encoding = exchange.heads.contentEncoding();
  const auto count = [handle](CURLINFO info) {
    return std::max<curl_off_t>(transferInfo<curl_off_t>(handle, info).value_or(0), 0);
  };
  response.sent = static_cast<std::uint64_t>(count(CURLINFO_SIZE_UPLOAD_T));
  response.received = static_cast<std::uint64_t>(count(CURLINFO_SIZE_DOWNLOAD_T));
  response.seconds = static_cast<double>(count(CURLINFO_TOTAL_TIME_T)) / 1e6;
  response.reused = exchange.prereq_calls > 0 && !exchange.new_connection;
  return status.has_value();
}

// Lets go of what the handle holds of the request just made, keeping the cookies, which live in
// the share; the handle keeps pointers to the request's header list and buffers until then.
CURLcode release(CURL* handle) {
  // libcurl 7.88 leaks the list of cookie files on a reset; dropping it first keeps the cookies.
  const CURLcode code = curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
  curl_easy_reset(handle);
  return code;
}

// The length of " after N ms" or " after N milliseconds" at the start of `text`, or 0.
size_t timingLength(std::string_view text) {
  constexpr std::string_view kAfter = " after ";
  if (!text.starts_with(kAfter)) return 0;
  size_t end = kAfter.size();
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
  if (end == kAfter.size()) return 0;
  for (const std::string_view unit : {" milliseconds", " ms"}) {
    if (text.substr(end).starts_with(unit)) return end + unit.size();
  }
  return 0;
}

}  // namespace

std::string curlCause(std::string_view error_buffer, CURLcode code, const Redactor& redactor) {
  error_buffer = error_buffer.substr(0, error_buffer.find('\0'));
  std::string cause;
  for (size_t i = 0; i < error_buffer.size();) {
    const size_t timing = timingLength(error_buffer.substr(i));
    if (timing != 0) {
      i += timing;
    } else {
      cause += error_buffer[i++];
    }
  }
  while (!cause.empty() && std::isspace(static_cast<unsigned char>(cause.back())) != 0) {
    cause.pop_back();
  }
  return shownPlainOrQuoted(redactor.redact(cause.empty() ? curl_easy_strerror(code) : cause));
}

TransferFailure transfer(CURL* handle, const Hop& hop, const Body& body, const std::string& proxy,
                         const TransferSettings& settings, Response& response) {
  CurlSlist headers;
  if (!requestHeaders(hop, body, settings.user_agent, settings.authorization, headers)) {
    return {"out of memory"};
  }
  Exchange exchange(handle, hop, body, settings, response);

  curl_easy_reset(handle);
  EasyOptions setup(handle);
  setRequestOptions(setup, exchange, hop, headers);
  setConnectionOptions(setup, proxy, settings);
  setCallbacks(setup, exchange, settings.sockets);
  if (setup.code() != CURLE_OK) {
    return {std::string("cannot set up the request: ") + curl_easy_strerror(setup.code())};
  }

  const CURLcode result = performWatched(
      settings.multi, handle, settings.config.bounds,
      [&exchange] { return exchange.prereq_calls > 0; }, exchange.stop);
  exchange.connection.finish();
  const bool status_read = readResponse(exchange, response);
  // A request that never went out: what its user may set, read before the handle is reset.
  std::string hint;
  if (result != CURLE_OK && exchange.prereq_calls == 0) {
    hint = unansweredHint(handle,
                          {result, exchange.error_buffer, proxy,
                           exchange.stop == TransferWatchdog::Stop::HandshakeTimeout},
                          settings.config.unreached_hint, limits::kPlainHttpLook);
  }
  const bool cookies_kept = keepSuffixCookiesHostOnly(handle);
  const CURLcode released = release(handle);
  // libcurl takes a length beyond its range for none, and reads to the connection's end.
  if (exchange.heads.lengthBeyondRange()) return {kLengthBeyondRange};
  if (result != CURLE_OK) {
    if (TransferFailure failure = failureOf(exchange, result); !failure.cause.empty()) {
      if (failure.at == FailedAt::Exchange)
        failure.cause = withHint(hint, std::move(failure.cause));
      return failure;
    }
  }
  if (!cookies_kept) return {"out of memory"};
  if (released != CURLE_OK) {
    return {std::string("cannot reset the request: ") + curl_easy_strerror(released)};
  }
  if (!status_read) return {"cannot read the response status"};
  // libcurl takes a head that the connection's end cuts off for a complete one.
  if (!exchange.heads.finalComplete()) return {kHeadCutOff};
  return {};
}

}  // namespace debpublish
