#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "https_server/fd.h"
#include "https_server/stop_signal.h"

namespace testsupport {

// Non-blocking socket I/O that waits with poll and gives up once `stop` is raised.

// Sends every byte of `data`; false on error, on a closed peer or on stop. Never raises SIGPIPE.
bool sendAll(int fd, std::string_view data, const StopSignal& stop);

// Reads what is available (waiting for at least one byte) into `buffer`. Returns the count, or 0
// at end of stream, on error or on stop.
size_t receiveSome(int fd, char* buffer, size_t size, const StopSignal& stop);

// A non-blocking TCP socket connected to 127.0.0.1:`port`; not open when the connection fails or
// the stop is raised first.
Fd connectLoopback(uint16_t port, const StopSignal& stop);

}  // namespace testsupport
