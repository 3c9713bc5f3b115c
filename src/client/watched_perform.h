#pragma once

#include <curl/curl.h>

#include <functional>

#include "client/client_config.h"
#include "client/transfer_watchdog.h"

namespace debpublish {

// Runs the transfer of `handle` on `multi` to its end and returns its result. Until `connected()`
// says that the connection is up, it keeps the connect and TLS handshake bounds itself (libcurl
// calls the progress callback, which keeps the other bounds, only now and then before): when one
// breaks, it stops the transfer, sets `stop`, and returns CURLE_OPERATION_TIMEDOUT.
CURLcode performWatched(CURLM* multi, CURL* handle, const ClientBounds& bounds,
                        const std::function<bool()>& connected, TransferWatchdog::Stop& stop);

}  // namespace debpublish
