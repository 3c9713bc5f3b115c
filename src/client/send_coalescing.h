#pragma once

#include <curl/curl.h>

#include <functional>
#include <utility>

namespace debpublish {

// While a request body goes out and more of it follows, lets the kernel join what libcurl writes
// into full TCP segments (Nagle's algorithm); libcurl otherwise sends every write at once
// (TCP_NODELAY), and over HTTP/2 it writes each DATA frame as two TLS records, one of them 31
// bytes. The body's last bytes, and every request without a large body, go out at once as
// before: Nagle's algorithm would hold a small write until the peer acknowledges the previous
// one, which a peer that delays its acknowledgements does only after a pause.
class SendCoalescing {
 public:
  // `socket` gives the socket of the transfer's connection, CURL_SOCKET_BAD when there is none.
  explicit SendCoalescing(std::function<curl_socket_t()> socket) : socket_(std::move(socket)) {}
  // For the bytes libcurl has just taken from the body: whether more of the body follows them.
  void bodyTaken(bool more_follows);
  // Sends at once again, however the transfer ended; for after the transfer.
  void finish() { bodyTaken(false); }

 private:
  std::function<curl_socket_t()> socket_;
  bool joining_ = false;  // Nagle's algorithm is on for the connection
};

}  // namespace debpublish
