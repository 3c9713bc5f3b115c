/*
 * Runs the server side of a TLS connection with OpenSSL on two memory buffers and moves the
 * ciphertext to and from the socket by hand. Handshake, reads and writes all go through drive(),
 * which retries an operation, sends what it produced with flush() and pulls in more input with
 * fill(). accept() comes first, since it also puts the SSL object into server mode; close() ends
 * the connection and gives up the socket.
 */
#include "support/tls_stream.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <utility>

#include "support/socket_io.h"

namespace testsupport {

TlsStream::TlsStream(SSL_CTX* context, debpublish::Fd socket, const StopSignal& stop)
    : ssl_(SSL_new(context)), socket_(std::move(socket)), stop_(stop) {
  if (!ssl_) return;
  BIO* incoming = BIO_new(BIO_s_mem());
  BIO* outgoing = BIO_new(BIO_s_mem());
  // SSL_set_bio takes ownership of both (a null one is allowed).
  SSL_set_bio(ssl_.get(), incoming, outgoing);
  // The SSL owns both BIOs by now, so resetting it also frees the one that was made. accept() then
  // returns false.
  if (incoming == nullptr || outgoing == nullptr) ssl_.reset();
}

bool TlsStream::accept() {
  return ssl_ && drive([this] { return SSL_accept(ssl_.get()); });
}

std::string_view TlsStream::alpn() const {
  const unsigned char* data = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl_.get(), &data, &length);
  return {reinterpret_cast<const char*>(data), length};
}

size_t TlsStream::readSome(char* buffer, size_t size) {
  // With the limit used up, the caller gets an end of stream and OpenSSL is not asked again.
  if (read_ >= read_limit_) {
    stop_.waitFor({});
    return 0;
  }
  // Keeps read_ from passing read_limit_: with 10 bytes left, a request for 16384 reads at most
  // 10.
  size = std::min(size, read_limit_ - read_);
  size_t count = 0;
  if (!drive([&] { return SSL_read_ex(ssl_.get(), buffer, size, &count); })) return 0;
  read_ += count;
  return count;
}

bool TlsStream::writeAll(std::string_view data) {
  while (!data.empty()) {
    size_t count = 0;
    if (!drive([&] { return SSL_write_ex(ssl_.get(), data.data(), data.size(), &count); })) {
      return false;
    }
    data.remove_prefix(count);
  }
  return true;
}

void TlsStream::close() {
  if (ssl_ && SSL_is_init_finished(ssl_.get())) {
    SSL_shutdown(ssl_.get());
    // SSL_shutdown only puts close_notify into the memory BIO; it has to reach the socket before
    // the write side is shut.
    flush();
  }
  ::shutdown(socket_.get(), SHUT_WR);
  std::array<char, 16384> buffer;
  while (receiveSome(socket_.get(), buffer.data(), buffer.size(), stop_) > 0) {
  }
  socket_.reset();
}

template <typename Operation>
bool TlsStream::drive(Operation operation) {
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, where a stale entry would turn a plain
    // want-read into a failure.
    ERR_clear_error();
    const int result = operation();
    // Sent before the result is judged, as an unfinished handshake step may have produced the very
    // message the peer must answer.
    if (!flush()) return false;
    if (result > 0) return true;
    if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_READ || !fill()) return false;
  }
}

bool TlsStream::flush() {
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

bool TlsStream::fill() {
  std::array<char, 16384> buffer;
  const size_t count = receiveSome(socket_.get(), buffer.data(), buffer.size(), stop_);
  return count > 0 &&
         BIO_write(SSL_get_rbio(ssl_.get()), buffer.data(), static_cast<int>(count)) > 0;
}

}  // namespace testsupport
