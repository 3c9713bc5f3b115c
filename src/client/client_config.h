#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "client/proxy.h"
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

// Everything the client of a run works with, read once before it is made.
struct ClientConfig {
  std::string base_url{};  // an https URL without trailing "/", as checkBaseUrl gives it
  std::string user{};
  std::string password{};
  ProxyRules proxy{};
  std::string ca_file{};  // trusted roots; "" for the system's own
  std::string ca_dir{};
  ClientBounds bounds{};
  // Hides the run's secrets in the excerpts of answers that errors show.
  Redactor redactor{};
  UploadProgress upload_progress{};  // may be empty
};

}  // namespace debpublish
