#pragma once

#include "https_server/http_fields.h"
#include "https_server/tls_stream.h"

namespace testsupport {

// Serves HTTP/1.1 on one TLS connection: requests one after another, each body handed to the
// sink that `handlers.sinks` gives and each request to `handlers.answer`, until either side
// closes. `connection` is recorded with every request. With `handlers.answer_early`, the first
// request is answered once its head has arrived, as TestServer::Options says.
void serveHttp1(TlsStream& stream, int connection, const RequestHandlers& handlers);

}  // namespace testsupport
