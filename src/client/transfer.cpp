#include "client/transfer.h"

#include <optional>
#include <string_view>
#include <utility>

#include "client/curl_cause.h"
#include "client/curl_handle.h"
#include "client/easy_options.h"
#include "client/response_heads.h"
#include "client/url.h"
#include "util/limits.h"
#include "util/units.h"

namespace debpublish {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kHappyEyeballsMs = 300;
constexpr long kKeepAliveProbeSeconds = 30;
constexpr long kContinueWaitMs = 1'000;
constexpr long kIdleConnectionsKept = 100;
constexpr long kIdleConnectionMaxSeconds = 90;
// libcurl 7.88 hands a request head without body to TLS only in one piece of at most its upload
// buffer (what does not fit is never sent), so the buffer has the largest size libcurl takes.
constexpr long kUploadBufferSize = 2L << 20;
constexpr const char* kConnectionClosed = "connection closed before a response arrived";
constexpr const char* kHeadCutOff = "connection closed before the response head was complete";

// What one transfer of a chain saw and collected.
struct Exchange {
  Exchange(curl_off_t body_size, const TransferSettings& settings, Response& into)
      : upload_size(body_size),
        bounds(settings.bounds),
        upload_progress(settings.upload_progress),
        response(into) {}

  // The parts of a transfer that the stall bound watches, each on its own counter.
  enum class Phase { None, Sending, Reading };
  // Why the transfer was stopped from one of the callbacks.
  enum class Stop { None, HeadTimeout, SendStall, ReadStall, BodyTooLarge };

  // Whether the phase's counter moved enough within the stall bound; a new phase starts a new
  // window.
  bool keepsMoving(Phase phase, curl_off_t count, Clock::time_point now) {
    if (phase != window_phase ||
        count - window_count >= static_cast<curl_off_t>(bounds.stall_bytes)) {
      window_phase = phase;
      window_start = now;
      window_count = count;
      return true;
    }
    return now - window_start < bounds.stall;
  }

  int stopWith(Stop why) {
    stop = why;
    return 1;
  }

  const curl_off_t upload_size;
  const ClientBounds& bounds;
  const UploadProgress& upload_progress;
  Response& response;
  ResponseHeads heads;

  int prereq_calls = 0;
  std::optional<Clock::time_point> sent_at;  // when the whole request had gone out
  Phase window_phase = Phase::None;
  Clock::time_point window_start{};
  curl_off_t window_count = 0;
  Stop stop = Stop::None;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

int onPrereq(void* user, char*, char*, int, int) {
  // libcurl sends a request again on a new connection when a reused one closes before any
  // response byte, even after the request went out whole; each request goes out once.
  auto& exchange = *static_cast<Exchange*>(user);
  return ++exchange.prereq_calls == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// Keeps the bounds of a transfer once its connection is up (the connect bound covers the rest):
// the request must keep going out, the final head must follow within its bound, and the body
// must keep coming in.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  using Phase = Exchange::Phase;
  using Stop = Exchange::Stop;
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.prereq_calls == 0) return 0;
  const Clock::time_point now = Clock::now();
  if (exchange.heads.finalComplete()) {
    return exchange.keepsMoving(Phase::Reading, downloaded, now)
               ? 0
               : exchange.stopWith(Stop::ReadStall);
  }
  if (!exchange.sent_at) {
    if (exchange.upload_progress && exchange.upload_size > 0) {
      exchange.upload_progress(static_cast<std::uint64_t>(uploaded),
                               static_cast<std::uint64_t>(exchange.upload_size));
    }
    if (uploaded < exchange.upload_size) {
      return exchange.keepsMoving(Phase::Sending, uploaded, now)
                 ? 0
                 : exchange.stopWith(Stop::SendStall);
    }
    exchange.sent_at = now;
  }
  return now - *exchange.sent_at <= exchange.bounds.response_head
             ? 0
             : exchange.stopWith(Stop::HeadTimeout);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->heads.addLine({data, size * count});
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string& body = exchange.response.body;
  if (size * count > exchange.bounds.body_limit - body.size()) {
    exchange.stop = Exchange::Stop::BodyTooLarge;
    return 0;
  }
  body.append(data, size * count);
  return size * count;
}

// Whether the connection ended before any byte of a response: libcurl says so in one way over
// HTTP/1.1 and in another over HTTP/2.
bool closedBeforeAnyAnswer(const Exchange& exchange, CURLcode result) {
  if (result == CURLE_GOT_NOTHING) return true;
  constexpr std::string_view kHttp2Closed = "before end of the underlying stream";
  return !exchange.heads.started() &&
         std::string_view(exchange.error_buffer).ends_with(kHttp2Closed);
}

// Why the transfer that ended with `result` failed.
TransferFailure failureOf(const Exchange& exchange, CURLcode result) {
  using Stop = Exchange::Stop;
  const ClientBounds& bounds = exchange.bounds;
  switch (exchange.stop) {
    case Stop::HeadTimeout:
      return {"no response within " + durationText(bounds.response_head) +
              " after the request was sent"};
    case Stop::SendStall:
      return {"no progress for " + durationText(bounds.stall) + " while sending the request"};
    case Stop::ReadStall:
      return {"no progress for " + durationText(bounds.stall) + " while reading the response body",
              FailedAt::ResponseBody};
    case Stop::BodyTooLarge:
      return {bodyTooLargeCause(bounds.body_limit), FailedAt::ResponseBody};
    case Stop::None:
      break;
  }
  if (exchange.prereq_calls > 1 || closedBeforeAnyAnswer(exchange, result)) {
    return {kConnectionClosed};
  }
  return {curlCause(exchange.error_buffer, result),
          exchange.heads.finalComplete() ? FailedAt::ResponseBody : FailedAt::Exchange};
}

// The header lines of one request of a chain. libcurl's own Accept, Expect and default
// Content-Type are removed; Host is the URL's authority as written, port included.
bool buildHeaders(const Hop& hop, const Body& body, const TransferSettings& settings,
                  CurlSlist& headers) {
  const std::string lines[] = {
      "Host: " + hop.url.hostPort(),
      "User-Agent: " + settings.user_agent,
      "Accept:",
      "Expect:",
      "Accept-Encoding: gzip",
      body.content_type.empty() ? std::string("Content-Type:")
                                : "Content-Type: " + body.content_type,
      hop.with_authorization ? "Authorization: " + settings.authorization : std::string(),
      hop.referer.empty() ? std::string() : "Referer: " + hop.referer,
  };
  for (const std::string& line : lines) {
    if (!line.empty() && !appendHeader(headers, line.c_str())) return false;
  }
  return true;
}

}  // namespace

TransferFailure transfer(CURL* handle, const Hop& hop, const Body& body, const std::string& proxy,
                         const TransferSettings& settings, Response& response) {
  CurlSlist headers;
  if (!buildHeaders(hop, body, settings, headers)) return {"out of memory"};
  Exchange exchange(hop.with_body ? static_cast<curl_off_t>(body.bytes.size()) : curl_off_t{0},
                    settings, response);

  curl_easy_reset(handle);
  const std::string request_url = hop.url.requestUrl();
  EasyOptions setup(handle);
  setup.set(CURLOPT_URL, request_url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_PATH_AS_IS, 1L)
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS))
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits::kConnect.count()))
      .set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsMs)
      .set(CURLOPT_TCP_KEEPALIVE, 1L)
      .set(CURLOPT_TCP_KEEPIDLE, kKeepAliveProbeSeconds)
      .set(CURLOPT_TCP_KEEPINTVL, kKeepAliveProbeSeconds)
      .set(CURLOPT_EXPECT_100_TIMEOUT_MS, kContinueWaitMs)
      .set(CURLOPT_MAXCONNECTS, kIdleConnectionsKept)
      .set(CURLOPT_MAXAGE_CONN, kIdleConnectionMaxSeconds)
      .set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize)
      .set(CURLOPT_SHARE, settings.cookies)
      .set(CURLOPT_COOKIEFILE, "")
      .set(CURLOPT_PROXY, proxy.c_str())
      .set(CURLOPT_NOPROXY, "")
      .set(CURLOPT_HTTPPROXYTUNNEL, proxy.empty() ? 0L : 1L)
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_HTTPHEADER, headers.get())
      .set(CURLOPT_ERRORBUFFER, exchange.error_buffer)
      .set(CURLOPT_PREREQFUNCTION, onPrereq)
      .set(CURLOPT_PREREQDATA, &exchange)
      .set(CURLOPT_NOPROGRESS, 0L)
      .set(CURLOPT_XFERINFOFUNCTION, onProgress)
      .set(CURLOPT_XFERINFODATA, &exchange)
      .set(CURLOPT_HEADERFUNCTION, onHeader)
      .set(CURLOPT_HEADERDATA, &exchange)
      .set(CURLOPT_WRITEFUNCTION, onBody)
      .set(CURLOPT_WRITEDATA, &exchange);
  for (const auto& [file_option, dir_option] :
       {std::pair{CURLOPT_CAINFO, CURLOPT_CAPATH},
        std::pair{CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}}) {
    if (!settings.ca_file.empty()) setup.set(file_option, settings.ca_file.c_str());
    if (!settings.ca_dir.empty()) setup.set(dir_option, settings.ca_dir.c_str());
  }
  if (hop.with_body) {
    // The body goes out from the caller's buffer as it is, with its length declared.
    setup.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDS, body.bytes.data())
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.bytes.size()));
  } else if (hop.method == "GET") {
    setup.set(CURLOPT_HTTPGET, 1L);
  } else {
    setup.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDS, "")
        .set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
  }
  if (hop.method != "GET" && hop.method != "POST") {
    setup.set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (setup.code() != CURLE_OK) {
    return {std::string("cannot set up the request: ") + curl_easy_strerror(setup.code())};
  }

  const CURLcode result = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  response.location = exchange.heads.location();
  response.content_encoding = exchange.heads.contentEncoding();
  // libcurl 7.88 leaks the list of cookie files on a reset; dropping it here keeps the cookies,
  // which live in the share.
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
  // The handle keeps pointers to this request's header list and buffers.
  curl_easy_reset(handle);
  if (result != CURLE_OK) return failureOf(exchange, result);
  // libcurl takes a head that the connection's end cuts off for a complete one.
  if (!exchange.heads.finalComplete()) return {kHeadCutOff};
  return {};
}

}  // namespace debpublish
