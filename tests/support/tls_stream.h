#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "support/fd.h"
#include "support/openssl_ptr.h"
#include "support/socket_io.h"
#include "support/stop_signal.h"

namespace testsupport {

// The server end of one TLS connection. OpenSSL works on memory BIOs and this class moves the
// bytes between them and the non-blocking socket itself, so every wait honours the stop signal
// and no write can raise SIGPIPE.
class TlsStream {
 public:
  TlsStream(SSL_CTX* context, Fd socket, const StopSignal& stop)
      : ssl_(SSL_new(context)), socket_(std::move(socket)), stop_(stop) {
    if (!ssl_) return;
    BIO* incoming = BIO_new(BIO_s_mem());
    BIO* outgoing = BIO_new(BIO_s_mem());
    // SSL_set_bio takes ownership of both (a null one is allowed).
    SSL_set_bio(ssl_.get(), incoming, outgoing);
    if (incoming == nullptr || outgoing == nullptr) ssl_.reset();
  }

  // Runs the server handshake; true once it has completed.
  bool accept() {
    return ssl_ && drive([this] { return SSL_accept(ssl_.get()); });
  }

  // The protocol ALPN selected; empty when none.
  std::string_view alpn() const {
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl_.get(), &data, &length);
    return {reinterpret_cast<const char*>(data), length};
  }

  // Reads some application data, waiting for at least one byte. Returns the count, or 0 at the
  // end of the stream, on error or on stop.
  size_t readSome(char* buffer, size_t size) {
    size_t count = 0;
    if (!drive([&] { return SSL_read_ex(ssl_.get(), buffer, size, &count); })) return 0;
    return count;
  }

  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      size_t count = 0;
      if (!drive([&] { return SSL_write_ex(ssl_.get(), data.data(), data.size(), &count); })) {
        return false;
      }
      data.remove_prefix(count);
    }
    return true;
  }

  // Sends close_notify and a FIN, then reads and drops whatever the peer still sends until it
  // closes too (or the stop is raised), so that a request already on its way meets an end of
  // stream instead of a reset.
  void close() {
    if (ssl_ && SSL_is_init_finished(ssl_.get())) {
      SSL_shutdown(ssl_.get());
      flush();
    }
    ::shutdown(socket_.get(), SHUT_WR);
    std::array<char, 16384> buffer;
    while (receiveSome(socket_.get(), buffer.data(), buffer.size(), stop_) > 0) {
    }
    socket_.reset();
  }

  const StopSignal& stop() const { return stop_; }

 private:
  // Repeats `operation` until it succeeds, feeding the incoming BIO from the socket whenever
  // OpenSSL wants more, and sends what OpenSSL produced after every attempt.
  template <typename Operation>
  bool drive(Operation operation) {
    for (;;) {
      ERR_clear_error();
      const int result = operation();
      if (!flush()) return false;
      if (result > 0) return true;
      if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_READ || !fill()) return false;
    }
  }

  bool flush() {
    BIO* outgoing = SSL_get_wbio(ssl_.get());
    std::array<char, 16384> buffer;
    while (BIO_ctrl_pending(outgoing) > 0) {
      const int count = BIO_read(outgoing, buffer.data(), static_cast<int>(buffer.size()));
      if (count <= 0) return false;
      if (!sendAll(socket_.get(), {buffer.data(), static_cast<size_t>(count)}, stop_)) {
        return false;
      }
    }
    return true;
  }

  bool fill() {
    std::array<char, 16384> buffer;
    const size_t count = receiveSome(socket_.get(), buffer.data(), buffer.size(), stop_);
    return count > 0 &&
           BIO_write(SSL_get_rbio(ssl_.get()), buffer.data(), static_cast<int>(count)) > 0;
  }

  SslPtr ssl_;
  Fd socket_;
  const StopSignal& stop_;
};

}  // namespace testsupport
