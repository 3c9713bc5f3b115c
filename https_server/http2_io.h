#pragma once

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <span>

#include "https_server/tls_stream.h"

namespace testsupport {

// Moving bytes between an nghttp2 session (on memory buffers) and a TLS stream.

// Sends the server's first SETTINGS: at most `max_streams` streams at once, and flow-control
// windows (each stream's and the connection's) of 1 GiB, so that a client's upload over loopback
// is never held up waiting for WINDOW_UPDATE frames, where nghttp2's 64 KiB defaults would
// slow it to a trickle; `stream_window`, other than 0, in place of each stream's. False when the
// session refuses them.
bool submitServerSettings(nghttp2_session* session, uint32_t max_streams, uint32_t stream_window);

// Sends everything the session has to send, frames together in one write, and costs no call
// into nghttp2's sender when it has nothing (as during a request body); false when the session
// or the stream fails.
bool sendPending(nghttp2_session* session, TlsStream& stream);

// Whether the session still wants to read or to write.
bool sessionActive(nghttp2_session* session);

// Reads what the stream brings, at most a buffer full, into the session; false at the stream's
// end or when the session refuses the bytes.
bool receiveInto(nghttp2_session* session, TlsStream& stream, std::span<char> buffer);

}  // namespace testsupport
