#include "https_server/tls_stream.h"

#include <linux/sockios.h>
#include <openssl/err.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "https_server/socket_io.h"

namespace testsupport {

TlsStream::TlsStream(SSL_CTX* context, Fd socket, const StopSignal& stop)
    : ssl_(SSL_new(context)), socket_(std::move(socket)), stop_(stop) {
  if (!ssl_) return;
  BIO* incoming = BIO_new(BIO_s_mem());
  BIO* outgoing = BIO_new(BIO_s_mem());
  // SSL_set_bio takes ownership of both (a null one is allowed).
  SSL_set_bio(ssl_.get(), incoming, outgoing);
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
  if (read_ >= read_limit_) {
    stop_.waitFor({});
    return 0;
  }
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
  if (!socket_.isOpen()) return;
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

void TlsStream::reset() {
  // A linger time of zero makes close() send RST and drop whatever is still queued, so the
  // bytes already written go out first: the kernel tells how many the peer has not yet
  // acknowledged, and no signal says when that reaches zero.
  using namespace std::chrono_literals;
  int unacknowledged = 0;
  for (int tries = 0;
       tries < 1000 && ::ioctl(socket_.get(), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0;
       ++tries) {
    if (!stop_.pause(1ms)) break;
  }
  // A reset drops what the peer received but has not read yet, and a peer that is still
  // answering the bytes (as an HTTP/2 client does with WINDOW_UPDATE) meets it while it sends;
  // a moment's wait lets it read them and fall silent first.
  stop_.pause(300ms);
  const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  socket_.reset();
}

template <typename Operation>
bool TlsStream::drive(Operation operation) {
  for (;;) {
    ERR_clear_error();
    const int result = operation();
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
  // Large enough for many records at once, so that a large upload takes few reads.
  std::array<char, 1 << 18> buffer;
  const size_t count = receiveSome(socket_.get(), buffer.data(), buffer.size(), stop_);
  return count > 0 &&
         BIO_write(SSL_get_rbio(ssl_.get()), buffer.data(), static_cast<int>(count)) > 0;
}

}  // namespace testsupport
