#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/limits.h"
#include "util/redact.h"

namespace debpublish {

// How long a request may wait, and how much of an answer it holds.
struct ClientBounds {
  // From the last byte of the request to the end of the final response head, interim (1xx)
  // heads and slowly arriving bytes included.
  std::chrono::milliseconds response_head = limits::kResponseHead;
  // While the request goes out and while the response body comes in, a transfer must move
  // `stall_bytes` within this time.
  std::chrono::milliseconds stall = limits::kStallWindow;
  std::uint64_t stall_bytes = limits::kStallBytes;
  // The largest response body held, counted before and after gzip decoding.
  std::size_t body_limit = limits::kBodyCap;
  // Name resolution and TCP connect together, then the TLS handshake (a proxy's tunnel
  // included), each from where the one before ended.
  std::chrono::milliseconds connect = limits::kConnect;
  std::chrono::milliseconds tls_handshake = limits::kTlsHandshake;
};

// Told how much of a request body has gone out, `sent` of `total` bytes, while it is sent.
using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// The method of a request (client/repo_client.h).
enum class Method;

// One request of a chain as it ended, for a log.
struct RequestRecord {
  Method method{};             // Method::Get until set
  std::string_view url;        // with its user information hidden (Url::redacted)
  long status = 0;             // 0 when no response head came
  std::uint64_t sent = 0;      // bytes of the request body that went out
  std::uint64_t received = 0;  // bytes of the response body, as they came (still encoded)
  double seconds = 0;          // from the start of the transfer to its end
  // A connection kept from before carried the request; told only when a response came.
  bool reused = false;
};

// Told of each request of a chain as it ends, redirects and failed exchanges included.
using RequestLog = std::function<void(const RequestRecord& record)>;

struct SendOutcome;

// Told how a read (a GET or a HEAD) failed, the `repeat`-th time in a row (from 1): tells, after
// any wait, whether to make the read again.
using ReadRepeat = std::function<bool(const SendOutcome& ended, int repeat)>;

// Chooses the proxy for the client's https requests.
class ProxyRules {
 public:
  // No proxy at all.
  ProxyRules() = default;
  // `proxy`: the proxy URL as configured ("" for none; a value without scheme is taken as
  // http); `no_proxy`: the comma-separated list of hosts, domains, addresses and CIDR ranges
  // that bypass it, "*" for all.
  ProxyRules(std::string proxy, std::string no_proxy)
      : proxy_(std::move(proxy)), no_proxy_(std::move(no_proxy)) {}

  struct Choice {
    std::string proxy;  // proxy URL for libcurl ("" for a direct connection)
    std::string error;  // cause when the proxy setting cannot be used
  };
  Choice proxyFor(std::string_view hostname, int port) const;
  // proxyFor the host and port of `url`; a direct connection for a text that is no URL.
  Choice proxyForUrl(std::string_view url) const;

 private:
  std::string proxy_;     // the proxy setting as read, "" for none
  std::string no_proxy_;  // the bypass list as read
};

// The user name and the password that a proxy setting holds (what stands before the last "@"
// after its scheme, or from its start when it has none, split at the first ":"), each as written
// and percent-decoded: secrets of the run, since libcurl's texts may quote the setting. Empty
// ones are left out.
std::vector<std::string> proxyCredentials(std::string_view proxy);

// Everything the client of a run works with, read once before it is made.
struct ClientConfig {
  // An https URL without trailing "/", as checkBaseUrl gives it.
  std::string base_url{};
  std::string user{};
  std::string password{};
  ProxyRules proxy{};
  std::string ca_file{};  // trusted roots; "" for the system's own
  std::string ca_dir{};
  ClientBounds bounds{};
  // Hides the run's secrets in the excerpts of answers that errors show.
  Redactor redactor{};
  // Put before the cause of a request that never reached the server (failure_hint.h), such as
  // that the built-in URL was used; "" for none.
  std::string unreached_hint{};
  UploadProgress upload_progress{};  // may be empty
  RequestLog request_log{};          // may be empty
  ReadRepeat read_repeat{};          // may be empty: a failed read fails its request
};

// Checks the text for the server's base URL and gives it with every trailing "/" removed, the
// form that ClientConfig::base_url holds; with `plain_http` an http URL is taken too. Fails with
// a cause, without the text itself: "must be an https URL" ("must be an http or https URL" with
// `plain_http`), "must name a host", "must not hold user information", "has an invalid host",
// "must not hold a query", "must not hold a fragment", "has an invalid port", or the cause of a
// text that is no URL at all, such as `invalid URL escape "%zz"`.
Result<std::string> checkBaseUrl(std::string_view text, bool plain_http = false);

// The credentials of HTTP Basic authentication (RFC 7617) that the client sends for `user` and
// `password`: the Base64 form of the user name, ":" and the password, which follows "Basic " in
// the Authorization header. Empty texts give the form of a lone ":". A secret, as the password is.
std::string basicToken(std::string_view user, std::string_view password);

// The URL text as every message shows it: the whole user information written as "***", so
// "https://u:pw@host/x" gives "https://***@host/x". A user information without ":" may be a
// token, so the user name goes too. A text without user information is shown as it is; it need
// not be a valid URL.
std::string redactedUrl(std::string_view text);

}  // namespace debpublish
