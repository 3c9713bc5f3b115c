#include "client/transfer.h"

#include <utility>

#include "client/curl_cause.h"
#include "client/curl_handle.h"
#include "client/easy_options.h"
#include "client/url.h"
#include "util/ascii.h"

namespace debpublish {
namespace {

using Clock = std::chrono::steady_clock;

// Name resolution, TCP connect, proxy tunnel and TLS handshake together.
constexpr long kConnectBoundMs = 40'000;
constexpr long kHappyEyeballsMs = 300;
constexpr long kKeepAliveProbeSeconds = 30;
constexpr long kContinueWaitMs = 1'000;
constexpr long kIdleConnectionsKept = 100;
constexpr long kIdleConnectionMaxSeconds = 90;
constexpr const char* kConnectionClosed = "connection closed before a response arrived";

// "60 minutes", "1 second".
std::string durationText(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  const bool in_minutes = seconds >= 60 && seconds % 60 == 0;
  const auto amount = in_minutes ? seconds / 60 : seconds;
  return std::to_string(amount) + (in_minutes ? " minute" : " second") + (amount == 1 ? "" : "s");
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// What one transfer of a chain saw and collected.
struct Exchange {
  Exchange(curl_off_t body_size, std::chrono::milliseconds bound, Response& into)
      : upload_size(body_size), head_bound(bound), response(into) {}

  const curl_off_t upload_size;
  const std::chrono::milliseconds head_bound;
  Response& response;

  int prereq_calls = 0;
  std::optional<Clock::time_point> sent_at;  // when the whole request had gone out
  bool head_timed_out = false;
  bool head_started = false;
  bool interim_head = false;   // the head being read is a 1xx one
  bool head_complete = false;  // the final (non-1xx) response head arrived whole
  char error_buffer[CURL_ERROR_SIZE] = {};
};

int onPrereq(void* user, char*, char*, int, int) {
  // libcurl sends a request again on a new connection when a reused one closes before any
  // response byte, even after the request went out whole; each request goes out once.
  auto& exchange = *static_cast<Exchange*>(user);
  return ++exchange.prereq_calls == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.prereq_calls == 0 || exchange.head_started) return 0;
  const Clock::time_point now = Clock::now();
  if (!exchange.sent_at) {
    if (uploaded < exchange.upload_size) return 0;
    exchange.sent_at = now;
  }
  if (now - *exchange.sent_at <= exchange.head_bound) return 0;
  exchange.head_timed_out = true;
  return 1;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response head: an interim one, a redirect or the final one.
    const size_t space = line.find(' ');
    exchange.head_started = true;
    exchange.interim_head =
        space != std::string_view::npos && line.substr(space + 1).starts_with('1');
    exchange.head_complete = false;
    exchange.response.location.reset();
    exchange.response.content_encoding.reset();
    return line.size();
  }
  const std::string_view content = trimmed(line);
  if (content.empty()) {
    // The blank line ends a head; only a final one makes what follows the body.
    if (!exchange.interim_head) exchange.head_complete = true;
    return line.size();
  }
  const size_t colon = content.find(':');
  if (colon == std::string_view::npos) return line.size();
  const std::string_view name = content.substr(0, colon);
  const std::string value(trimmed(content.substr(colon + 1)));
  if (asciiLower(name) == "location" && !exchange.response.location)
    exchange.response.location = value;
  if (asciiLower(name) == "content-encoding" && !exchange.response.content_encoding) {
    exchange.response.content_encoding = value;
  }
  return line.size();
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.response.body.append(data, size * count);
  return size * count;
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
                    settings.head_bound, response);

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
      .set(CURLOPT_CONNECTTIMEOUT_MS, kConnectBoundMs)
      .set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsMs)
      .set(CURLOPT_TCP_KEEPALIVE, 1L)
      .set(CURLOPT_TCP_KEEPIDLE, kKeepAliveProbeSeconds)
      .set(CURLOPT_TCP_KEEPINTVL, kKeepAliveProbeSeconds)
      .set(CURLOPT_EXPECT_100_TIMEOUT_MS, kContinueWaitMs)
      .set(CURLOPT_MAXCONNECTS, kIdleConnectionsKept)
      .set(CURLOPT_MAXAGE_CONN, kIdleConnectionMaxSeconds)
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
  // libcurl 7.88 leaks the list of cookie files on a reset; dropping it here keeps the cookies,
  // which live in the share.
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
  // The handle keeps pointers to this request's header list and buffers.
  curl_easy_reset(handle);
  if (result == CURLE_OK) return {};

  std::string cause;
  if (exchange.prereq_calls > 1) {
    cause = kConnectionClosed;
  } else if (exchange.head_timed_out) {
    cause =
        "no response within " + durationText(exchange.head_bound) + " after the request was sent";
  } else {
    cause = curlCause(exchange.error_buffer, result);
  }
  return {cause, exchange.head_complete};
}

}  // namespace debpublish
