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

namespace {

// OpenSSL's read-ahead buffer: room for many full records, so that one read takes in what a fast
// sender has queued instead of one record at a time.
constexpr size_t kReadAheadSize = 1 << 18;

}  // namespace

TlsStream::TlsStream(SSL_CTX* context, Fd socket, const StopSignal& stop)
    : ssl_(SSL_new(context)), socket_(std::move(socket)), stop_(stop) {
  if (!ssl_) return;
  BIO* incoming = BIO_new_socket(socket_.get(), BIO_NOCLOSE);
  BIO* outgoing = BIO_new(BIO_s_mem());
  // SSL_set_bio takes ownership of both (a null one is allowed).
  SSL_set_bio(ssl_.get(), incoming, outgoing);
  if (incoming == nullptr || outgoing == nullptr) {
    ssl_.reset();
    return;
  }
  SSL_set_read_ahead(ssl_.get(), 1);
  SSL_set_default_read_buffer_len(ssl_.get(), kReadAheadSize);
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
  const size_t count = readRecords(buffer, std::min(size, read_limit_ - read_));
  read_ += count;
  return count;
}

size_t TlsStream::readRecords(char* buffer, size_t size) {
  size_t total = 0;
  if (!drive([&] { return SSL_read_ex(ssl_.get(), buffer, size, &total); })) return 0;
  // Records already read ahead are taken now, so the caller handles them in one go. A record
  // that the socket cannot complete yet (or the end of the stream) ends this read; the next read
  // meets it again.
  while (total < size && SSL_has_pending(ssl_.get()) == 1) {
    size_t count = 0;
    if (SSL_read_ex(ssl_.get(), buffer + total, size - total, &count) != 1) {
      ERR_clear_error();
      break;
    }
    total += count;
  }
  // Reading may have made OpenSSL answer the peer (a key update, say).
  return flush() ? total : 0;
}

bool TlsStream::writeAll(std::string_view data) {
  // Without SSL_MODE_ENABLE_PARTIAL_WRITE a write succeeds only once it has taken all of `data`.
  size_t written = 0;
  return data.empty() ||
         drive([&] { return SSL_write_ex(ssl_.get(), data.data(), data.size(), &written); });
}

void TlsStream::close() {
  if (!socket_.isOpen()) return;
  const bool established = ssl_ && SSL_is_init_finished(ssl_.get());
  if (established) {
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
    flush();
  }
  ::shutdown(socket_.get(), SHUT_WR);
  std::array<char, 16384> buffer;
  if (established) {
    while (readRecords(buffer.data(), buffer.size()) > 0) {
    }
  }
  // A peer that ended TLS with close_notify is done; one that did not (or spoke no TLS) is read
  // on until it closes.
  if (!established || (SSL_get_shutdown(ssl_.get()) & SSL_RECEIVED_SHUTDOWN) == 0) {
    while (receiveSome(socket_.get(), buffer.data(), buffer.size(), stop_) > 0) {
    }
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
  // OpenSSL's socket reader still holds the number of a descriptor that reset() closed.
  if (!socket_.isOpen()) return false;
  for (;;) {
    // SSL_get_error reads the thread's error queue, which must be empty before each call.
    ERR_clear_error();
    const int result = operation();
    if (!flush()) return false;
    if (result > 0) return true;
    if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_READ ||
        !stop_.waitFor(socket_.get(), POLLIN)) {
      return false;
    }
  }
}

bool TlsStream::flush() {
  BIO* outgoing = SSL_get_wbio(ssl_.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(outgoing, &data);
  if (size <= 0) return true;
  const bool sent = sendAll(socket_.get(), {data, static_cast<size_t>(size)}, stop_);
  return BIO_reset(outgoing) == 1 && sent;
}

}  // namespace testsupport
