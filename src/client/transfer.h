#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "client/answer.h"
#include "client/body.h"
#include "client/client_config.h"
#include "client/connection_probe.h"
#include "client/redirect.h"
#include "util/redact.h"

// The transfer of one request: its header list and options, its body, libcurl's run of it within
// the bounds (client/transfer_watchdog.h), what it left, and why it failed.
namespace debpublish {

// What every request of a client has in common.
struct TransferSettings {
  const ClientConfig& config;            // trusted roots, bounds and the upload progress callback
  CURLSH* cookies = nullptr;             // holds the cookie store
  CURLM* multi = nullptr;                // runs the transfers and holds the connection pool
  ConnectionSockets* sockets = nullptr;  // the sockets of the pool's connections
  std::string user_agent{};
  std::string authorization{};  // the value of the Authorization header
};

// Why a transfer failed; it succeeded when `cause` is empty.
struct TransferFailure {
  std::string cause;
  FailedAt at = FailedAt::Exchange;
  // The server was not there to answer: the connection was refused, or it ended (or the server
  // refused the stream) before any byte of a response came, as when the server restarts.
  bool server_gone = false;
};

// Sends one request of a chain on the easy handle, run by the settings' multi handle, which keep
// the connections and cookies from one transfer to the next, through `proxy` ("" for a direct
// connection), and reads the response to its end into `response`. The request goes out once: when
// libcurl would send it again on a new connection, the transfer fails instead. A transfer that
// stalls beyond the bounds, whose final response head does not arrive whole, or whose body grows
// beyond the limit fails too.
TransferFailure transfer(CURL* handle, const Hop& hop, const Body& body, const std::string& proxy,
                         const TransferSettings& settings, Response& response);

// The cause of a failed transfer: libcurl's error-buffer text without its timing (" after 12 ms",
// " after 40001 milliseconds"), so that the same failure always reads the same, or the code's
// description when the buffer is empty; with the secrets that `redactor` knows hidden (libcurl
// quotes the proxy setting, credentials and all), then quoted when it is not plain text, as a
// text from the server is (a line feed of the setting never reaches the one-line error).
std::string curlCause(std::string_view error_buffer, CURLcode code, const Redactor& redactor);

}  // namespace debpublish
