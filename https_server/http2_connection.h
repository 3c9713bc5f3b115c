#pragma once

#include "https_server/http_fields.h"
#include "https_server/tls_stream.h"

namespace testsupport {

// Serves HTTP/2 on one TLS connection whose ALPN chose "h2": an nghttp2 server session fed from
// the stream, each request handed to `answer` once its END_STREAM arrives (with `answer_early`,
// once its HEADERS arrive, as TestServer::Options says). `connection` is
// recorded with every request.
void serveHttp2(TlsStream& stream, int connection, const Answer& answer, bool answer_early);

}  // namespace testsupport
