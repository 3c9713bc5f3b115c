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

// The server end of one TLS connection on a non-blocking socket, made cheap per byte so that a
// large upload costs the server little: OpenSSL reads the socket itself, with read-ahead into a
// buffer of many records, so no copy stands between the kernel and OpenSSL's record buffer, and
// one read takes in what a fast sender has queued. What OpenSSL writes goes to a memory buffer
// that the stream sends with MSG_NOSIGNAL, so that no write raises SIGPIPE. Every wait is a poll
// that also watches the stop signal.
class TlsStream : public ByteSource {
 public:
  // `context` is only used here; `stop` must outlive the stream.
  TlsStream(SSL_CTX* context, Fd socket, const StopSignal& stop);

  // Runs the server handshake; true once it has completed.
  bool accept();

  // The protocol ALPN selected; empty when none.
  std::string_view alpn() const;

  // Reads some application data, waiting for at least one byte, and adds what further records
  // OpenSSL already holds, up to `size` bytes. Returns the count, or 0 at the end of the stream,
  // on error or on stop.
  size_t readSome(char* buffer, size_t size) override;

  // After `bytes` bytes of application data, reads take nothing more: the next one waits for the
  // stop and returns 0, so that the peer's bytes pile up unread.
  void limitReads(size_t bytes) { read_limit_ = bytes; }

  // Sends all of `data` in one TLS write and one send of its records; false on error or on stop.
  bool writeAll(std::string_view data);

  // Sends close_notify and a FIN, then reads and drops whatever the peer still sends until its
  // close_notify, or until it closes too (or the stop is raised), so that a request already on
  // its way meets an end of stream instead of a reset.
  void close();

  // Ends the connection at once with a TCP reset: no close_notify, no FIN. A later close() does
  // nothing, and reads and writes fail.
  void reset();

  const StopSignal& stop() const { return stop_; }

 private:
  // Repeats `operation` until it succeeds, waiting for the socket whenever OpenSSL wants to read
  // it, and sends what OpenSSL wrote after every attempt; false on any other failure or on stop.
  template <typename Operation>
  bool drive(Operation operation);

  // readSome() without the read limit.
  size_t readRecords(char* buffer, size_t size);

  // Sends everything OpenSSL has written to the outgoing buffer, in one send.
  bool flush();

  SslPtr ssl_;
  size_t read_limit_ = SIZE_MAX;
  size_t read_ = 0;
  Fd socket_;
  const StopSignal& stop_;
};

}  // namespace testsupport
