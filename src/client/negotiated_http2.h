#pragma once

#include <curl/curl.h>

namespace debpublish {

// Whether the transfer on `handle` speaks HTTP/2 with the server, by the protocol that its TLS
// handshake with the server chose (ALPN "h2"). Only while the transfer holds its connection,
// from the prerequest callback on; false when libcurl cannot tell.
bool negotiatedHttp2(CURL* handle);

}  // namespace debpublish
