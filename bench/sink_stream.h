#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <string_view>

#include "https_server/openssl_ptr.h"
#include "https_server/stop_signal.h"
#include "util/fd.h"

namespace bench {

// The server end of one TLS connection of the benchmark server, made cheap per byte: OpenSSL
// reads the non-blocking socket itself, with read-ahead into a buffer of many records, so no copy
// stands between the kernel and OpenSSL's record buffer and one read takes in what a fast sender
// has queued. Every wait is a poll that also watches the stop signal. Writes go through write(2),
// so the process must ignore SIGPIPE.
class SinkStream {
 public:
  // `context` is only used here; `stop` must outlive the stream.
  SinkStream(SSL_CTX* context, debpublish::Fd socket, const testsupport::StopSignal& stop);

  // Runs the server handshake; true once it has completed.
  bool accept();

  // Reads some application data, waiting for at least one byte, and adds what further whole
  // records OpenSSL already holds, up to `size` bytes. Returns the count, or 0 at the end of the
  // stream, on error or on stop.
  size_t readSome(char* buffer, size_t size);

  // Sends all of `data`; false on error or on stop.
  bool writeAll(std::string_view data);

  // After a completed handshake: sends close_notify and a FIN, then reads and drops whatever the
  // peer still sends until its close_notify, the end of its stream or the stop. The socket itself
  // is closed with the stream.
  void close();

 private:
  // Repeats `operation` until it succeeds, waiting for the socket whenever OpenSSL wants to read
  // or write it; false on any other failure or on stop.
  template <typename Operation>
  bool drive(Operation operation);

  testsupport::SslPtr ssl_;
  debpublish::Fd socket_;
  const testsupport::StopSignal& stop_;
};

}  // namespace bench
