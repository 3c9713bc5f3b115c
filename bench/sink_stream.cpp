#include "bench/sink_stream.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <utility>

namespace bench {
namespace {

// OpenSSL's read-ahead buffer: room for many full records, so that one read takes in what a fast
// sender has queued instead of one record at a time.
constexpr size_t kReadAheadSize = 1 << 18;

}  // namespace

SinkStream::SinkStream(SSL_CTX* context, debpublish::Fd socket, const testsupport::StopSignal& stop)
    : ssl_(SSL_new(context)), socket_(std::move(socket)), stop_(stop) {
  if (!ssl_) return;
  SSL_set_read_ahead(ssl_.get(), 1);
  SSL_set_default_read_buffer_len(ssl_.get(), kReadAheadSize);
  if (SSL_set_fd(ssl_.get(), socket_.get()) != 1) ssl_.reset();
}

bool SinkStream::accept() {
  return ssl_ && drive([this] { return SSL_accept(ssl_.get()); });
}

size_t SinkStream::readSome(char* buffer, size_t size) {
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
  return total;
}

bool SinkStream::writeAll(std::string_view data) {
  // Without SSL_MODE_ENABLE_PARTIAL_WRITE a write succeeds only once it has taken all of `data`.
  size_t written = 0;
  return data.empty() ||
         drive([&] { return SSL_write_ex(ssl_.get(), data.data(), data.size(), &written); });
}

void SinkStream::close() {
  if (!ssl_ || !SSL_is_init_finished(ssl_.get())) return;
  SSL_shutdown(ssl_.get());
  ERR_clear_error();
  ::shutdown(socket_.get(), SHUT_WR);
  // Until the peer's close_notify or the end of its stream, whatever it still sends is dropped.
  std::array<char, 1 << 14> rest;
  while (readSome(rest.data(), rest.size()) > 0) {
  }
}

template <typename Operation>
bool SinkStream::drive(Operation operation) {
  for (;;) {
    const int result = operation();
    if (result > 0) return true;
    const int reason = SSL_get_error(ssl_.get(), result);
    // The queue is left empty after every failure, as SSL_get_error needs it before each call.
    ERR_clear_error();
    if (reason == SSL_ERROR_WANT_READ) {
      if (!stop_.waitFor(socket_.get(), POLLIN)) return false;
    } else if (reason == SSL_ERROR_WANT_WRITE) {
      if (!stop_.waitFor(socket_.get(), POLLOUT)) return false;
    } else {
      return false;
    }
  }
}

}  // namespace bench
