#include "client/transfer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "client/answer.h"
#include "client/curl_cause.h"
#include "client/curl_handle.h"
#include "client/easy_options.h"
#include "client/request_body.h"
#include "client/request_headers.h"
#include "client/suffix_cookies.h"
#include "client/transfer_watchdog.h"
#include "client/watched_perform.h"
#include "util/limits.h"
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
constexpr const char* kHeadCutOff = "connection closed before the response head was complete";
constexpr const char* kConflictingLength = "response head with conflicting Content-Length fields";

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
  ConnectionProbe connection;
  // For a request without body: what the socket had taken from its writer when the request
  // began, while no byte of the request is known to have gone out since.
  std::optional<std::uint64_t> written_before;
  RequestBody request_body;
  const std::uint64_t upload_size;
  const ClientConfig& config;
  TransferWatchdog watchdog;
  Response& response;
  ResponseHeads heads;

  int prereq_calls = 0;
  TransferWatchdog::Stop stop = TransferWatchdog::Stop::None;
  bool body_too_large = false;
  bool conflicting_length = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

int onPrereq(void* user, char*, char*, int peer_port, int local_port) {
  // libcurl sends a request again on a new connection when a reused one closes before any
  // response byte, even after the request went out whole; each request goes out once.
  auto& exchange = *static_cast<Exchange*>(user);
  if (++exchange.prereq_calls > 1) return CURL_PREREQFUNC_ABORT;
  exchange.connection.attach(exchange.handle, exchange.sockets.find(local_port, peer_port));
  // A request with a body shows its progress in libcurl's upload count; one without, only on its
  // socket.
  if (exchange.upload_size == 0) exchange.written_before = exchange.connection.written();
  return CURL_PREREQFUNC_OK;
}

// Tells the caller how much of the body has gone out, and stops a transfer that breaks a bound
// once its connection is up.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.prereq_calls == 0) return 0;
  if (exchange.written_before &&
      (exchange.heads.started() || exchange.connection.written() != exchange.written_before)) {
    exchange.written_before.reset();
  }
  const TransferWatchdog::Progress progress{
      static_cast<std::uint64_t>(uploaded), static_cast<std::uint64_t>(downloaded),
      exchange.heads.finalComplete(), !exchange.written_before.has_value()};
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
  if (size * count > exchange.config.bounds.body_limit - body.size()) {
    exchange.body_too_large = true;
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

// Whether libcurl gave up on a head that has not ended: over HTTP/1.1 it says "Out of memory"
// when a field is longer than it holds, and allocates nothing else there that could fail.
bool fieldTooLarge(CURLcode result) {
  static_assert(limits::kHeaderFieldBytes == CURL_MAX_HTTP_HEADER);
  return result == CURLE_OUT_OF_MEMORY;
}

// Why the transfer that ended with `result` failed.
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
  if (exchange.prereq_calls > 1) return {kConnectionClosed};
  // Over HTTP/2, a server that closes leaves libcurl saying that the stream was not closed
  // cleanly; it says "Empty reply from server" only when nghttp2 itself ended the connection over
  // what the server sent.
  if (result == CURLE_GOT_NOTHING && exchange.connection.http2()) {
    return {"HTTP/2 answer refused: a header field over " +
            byteSizeText(limits::kHttp2HeaderFieldBytes) + " or frames that break HTTP/2"};
  }
  if (closedBeforeAnyAnswer(exchange, result)) return {kConnectionClosed};
  if (!exchange.heads.finalComplete() && fieldTooLarge(result)) {
    return {"response header field larger than " + byteSizeText(limits::kHeaderFieldBytes)};
  }
  return {curlCause(exchange.error_buffer, result),
          exchange.heads.finalComplete() ? FailedAt::ResponseBody : FailedAt::Exchange};
}

// The counts and time of the transfer just made, read before the handle is reset; a count that
// libcurl cannot give stays 0. No new connection (CURLINFO_NUM_CONNECTS 0) means a kept one.
void readTransferStats(CURL* handle, Response& response) {
  curl_off_t sent = 0;
  curl_off_t received = 0;
  curl_off_t micros = 0;
  long connects = 0;
  curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
  curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &micros);
  curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connects);
  response.sent = static_cast<std::uint64_t>(std::max<curl_off_t>(sent, 0));
  response.received = static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0));
  response.seconds = static_cast<double>(micros) / 1e6;
  response.reused = connects == 0 && response.status != 0;
}

}  // namespace

TransferFailure transfer(CURL* handle, const Hop& hop, const Body& body, const std::string& proxy,
                         const TransferSettings& settings, Response& response) {
  CurlSlist headers;
  if (!requestHeaders(hop, body, settings.user_agent, settings.authorization, headers)) {
    return {"out of memory"};
  }
  Exchange exchange(handle, hop, body, settings, response);

  curl_easy_reset(handle);
  const ClientConfig& config = settings.config;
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
      // The watchdog keeps the connect and handshake bounds each on its own; libcurl's bound on
      // both together only backs it up.
      .set(CURLOPT_CONNECTTIMEOUT_MS,
           static_cast<long>((config.bounds.connect + config.bounds.tls_handshake).count()))
      .set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsMs)
      .set(CURLOPT_TCP_KEEPALIVE, 1L)
      .set(CURLOPT_TCP_KEEPIDLE, kKeepAliveProbeSeconds)
      .set(CURLOPT_TCP_KEEPINTVL, kKeepAliveProbeSeconds)
      .set(CURLOPT_EXPECT_100_TIMEOUT_MS, kContinueWaitMs)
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
      .set(CURLOPT_SOCKOPTFUNCTION, ConnectionSockets::onSocket)
      .set(CURLOPT_SOCKOPTDATA, settings.sockets)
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
    if (!config.ca_file.empty()) setup.set(file_option, config.ca_file.c_str());
    if (!config.ca_dir.empty()) setup.set(dir_option, config.ca_dir.c_str());
  }
  exchange.request_body.setOptions(setup);
  if (setup.code() != CURLE_OK) {
    return {std::string("cannot set up the request: ") + curl_easy_strerror(setup.code())};
  }

  const CURLcode result = performWatched(
      settings.multi, handle, config.bounds, [&exchange] { return exchange.prereq_calls > 0; },
      exchange.stop);
  exchange.connection.finish();
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  readTransferStats(handle, response);
  response.location = exchange.heads.location();
  response.content_encoding = exchange.heads.contentEncoding();
  const bool cookies_kept = keepSuffixCookiesHostOnly(handle);
  // libcurl 7.88 leaks the list of cookie files on a reset; dropping it here keeps the cookies,
  // which live in the share.
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
  // The handle keeps pointers to this request's header list and buffers.
  curl_easy_reset(handle);
  if (result != CURLE_OK) return failureOf(exchange, result);
  if (!cookies_kept) return {"out of memory"};
  // libcurl takes a head that the connection's end cuts off for a complete one.
  if (!exchange.heads.finalComplete()) return {kHeadCutOff};
  return {};
}

}  // namespace debpublish
