#pragma once

#include "https_server/http_fields.h"
#include "https_server/tls_stream.h"

namespace testsupport {

// Serves HTTP/2 on one TLS connection whose ALPN chose "h2": an nghttp2 server session fed from
// the stream, each body handed to the sink that `handlers.sinks` gives once the request's head
// is complete, and each request to `handlers.answer` once its END_STREAM arrives (with
// `handlers.answer_early`, once its HEADERS arrive, as TestServer::Options says). `connection`
// is recorded with every request.
void serveHttp2(TlsStream& stream, int connection, const RequestHandlers& handlers);

}  // namespace testsupport
