#pragma once

#include "https_server/http_fields.h"
#include "https_server/tls_stream.h"

namespace testsupport {

// Serves HTTP/1.1 on one TLS connection: requests one after another, each handed to `answer`,
// until either side closes. `connection` is recorded with every request. With `answer_early`,
// the first request is answered once its head has arrived, as TestServer::Options says.
void serveHttp1(TlsStream& stream, int connection, const Answer& answer, bool answer_early);

}  // namespace testsupport
