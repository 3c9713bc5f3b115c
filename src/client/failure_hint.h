#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

// What the client adds to the cause of a failed request so that its user knows what to set: a
// hint before the cause, which stays as it was after it ("HINT: CAUSE").
namespace debpublish {

// "HINT: CAUSE"; `cause` alone when `hint` is empty.
std::string withHint(std::string_view hint, std::string cause);

// What a transfer that got no answer tells of why, read from `handle` before it is reset.
struct UnansweredTransfer {
  CURLcode result = CURLE_OK;
  std::string_view error_buffer;  // libcurl's text
  std::string_view proxy;         // the proxy URL the transfer went through; "" for none
  bool handshake_timed_out = false;
};

// The hints of a transfer that got no answer, in this order, each only when it applies:
// `unreached_hint` (ClientConfig::unreached_hint); for a proxy that could not be reached, resolved
// or that refused the tunnel: `cannot reach the server through the proxy of HTTPS_PROXY
// "URL" (a host of NO_PROXY is reached directly)`, the URL as redactedUrl shows it; for a
// certificate whose issuer the trusted roots lack: "the server's certificate is not trusted: set
// SSL_CERT_FILE to its CA certificate"; for a TLS handshake that failed or timed out on a direct
// connection whose port answers a plain HTTP request (answersPlainHttp, within `look`) with bytes
// that start "HTTP/": "the server's port answered in plain HTTP, not TLS: use its https port".
// Several are joined with ": "; empty for none.
std::string unansweredHint(CURL* handle, const UnansweredTransfer& transfer,
                           std::string_view unreached_hint, std::chrono::milliseconds look);

// Whether the TCP port `port` at the numeric address `address` answers "HEAD / HTTP/1.0" with
// bytes that start "HTTP/" within `within`; false when it cannot be reached, says nothing in
// time or answers otherwise.
bool answersPlainHttp(const std::string& address, long port, std::chrono::milliseconds within);

// For an answer of `status`: "check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD" for 401; empty
// otherwise.
std::string statusHint(long status);

}  // namespace debpublish
