#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "https_server/fd.h"
#include "https_server/openssl_ptr.h"
#include "https_server/stop_signal.h"
#include "https_server/stream_reader.h"

namespace testsupport {

// The server end of one TLS connection. OpenSSL works on memory BIOs and this class moves the
// bytes between them and the non-blocking socket itself, so every wait honours the stop signal
// and no write can raise SIGPIPE.
class TlsStream : public ByteSource {
 public:
  // `context` is only used here; `stop` must outlive the stream.
  TlsStream(SSL_CTX* context, Fd socket, const StopSignal& stop);

  // Runs the server handshake; true once it has completed.
  bool accept();

  // The protocol ALPN selected; empty when none.
  std::string_view alpn() const;

  // Reads some application data, waiting for at least one byte. Returns the count, or 0 at the
  // end of the stream, on error or on stop.
  size_t readSome(char* buffer, size_t size) override;

  // After `bytes` bytes of application data, reads take nothing more: the next one waits for the
  // stop and returns 0, so that the peer's bytes pile up unread.
  void limitReads(size_t bytes) { read_limit_ = bytes; }

  // Sends all of `data`; false on error or on stop.
  bool writeAll(std::string_view data);

  // Sends close_notify and a FIN, then reads and drops whatever the peer still sends until it
  // closes too (or the stop is raised), so that a request already on its way meets an end of
  // stream instead of a reset.
  void close();

  // Ends the connection at once with a TCP reset: no close_notify, no FIN. A later close() does
  // nothing.
  void reset();

  const StopSignal& stop() const { return stop_; }

 private:
  // Repeats `operation` until it succeeds, feeding the incoming BIO from the socket whenever
  // OpenSSL wants more, and sends what OpenSSL produced after every attempt.
  template <typename Operation>
  bool drive(Operation operation);

  // Sends everything waiting in the outgoing BIO.
  bool flush();

  // Moves one read from the socket into the incoming BIO; false at the end of the stream.
  bool fill();

  SslPtr ssl_;
  size_t read_limit_ = SIZE_MAX;
  size_t read_ = 0;
  Fd socket_;
  const StopSignal& stop_;
};

}  // namespace testsupport
