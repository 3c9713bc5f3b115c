#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace debpublish {

// What a transfer learns of, and sets on, the TCP connection that carries it, where libcurl tells
// or does nothing itself. Each part is there for one reason:
// - Finding the socket: libcurl hands out a socket only as it opens it (ConnectionSockets keeps
//   those of the client's connections) and names the connection of a transfer only by its ports.
// - http2(): libcurl's "Empty reply from server" means a connection closed before any answer over
//   HTTP/1.1, but an answer that nghttp2 refused over HTTP/2; the protocol that the TLS handshake
//   chose (ALPN "h2") tells which, from the handshake on.
// - written(): libcurl takes a request for sent once HTTP/2 holds it, even while the connection
//   holds it back (a server that allows no new stream); for a request without body only the
//   kernel's count of what it took from the socket tells whether a byte went out.
// - onClose(): libcurl sends a request again on a new connection both when a kept one was closed
//   by the server and when an HTTP/2 server refused its stream (RST_STREAM(REFUSED_STREAM), or a
//   GOAWAY that leaves it out) on a connection that stays open, and tells neither; whether the
//   peer had closed the connection as libcurl closed it tells which.
// - bodyTaken(): while a request body goes out and more of it follows, the kernel joins what
//   libcurl writes into full TCP segments (Nagle's algorithm); libcurl otherwise sends every write
//   at once (TCP_NODELAY), and over HTTP/2 it writes each DATA frame as two TLS records, one of
//   them 31 bytes. The body's last bytes, and every request without a large body, go out at once
//   as before: Nagle's algorithm would hold a small write until the peer acknowledges the
//   previous one, which a peer that delays its acknowledgements does only after a pause.
// Where the platform does not tell (no socket found, no TCP_INFO), written() is unknown and the
// transfer falls back on its other bounds; a socket that refuses TCP_NODELAY sends as libcurl set
// it up.
class ConnectionSockets {
 public:
  // For CURLOPT_SOCKOPTFUNCTION, with this object as CURLOPT_SOCKOPTDATA: keeps the socket.
  static int onSocket(void* user, curl_socket_t socket, curlsocktype purpose);
  // The socket connected from `local_port` to `peer_port`; CURL_SOCKET_BAD when none is.
  curl_socket_t find(int local_port, int peer_port) const;
  // For CURLOPT_CLOSESOCKETFUNCTION, with this object as CURLOPT_CLOSESOCKETDATA: notes whether
  // the peer still held the connection open (it had not closed its side) with nothing of it left
  // unread as libcurl closes it, then closes it. This object must outlive the connections.
  static int onClose(void* user, curl_socket_t socket);
  // Whether the socket that libcurl closed last is `socket` and its peer still held it open
  // then; false when the kernel does not tell.
  bool lastClosedWhilePeerOpen(curl_socket_t socket) const {
    return socket != CURL_SOCKET_BAD && last_closed_ == socket && last_closed_peer_open_;
  }

 private:
  // Descriptors of closed sockets stay until libcurl opens a socket under the same one again;
  // no socket of theirs has the ports that find() asks for.
  std::vector<curl_socket_t> sockets_;
  curl_socket_t last_closed_ = CURL_SOCKET_BAD;
  bool last_closed_peer_open_ = false;
};

// The connection of one transfer. Until attach() it knows none: http2() is false, written()
// unknown, and bodyTaken() sets nothing.
class ConnectionProbe {
 public:
  // Takes the connection that libcurl has just given the transfer on `handle` (from the
  // prerequest callback on), on `socket` as ConnectionSockets::find gives it.
  void attach(CURL* handle, curl_socket_t socket);

  // The connection speaks HTTP/2 with the server; false when libcurl cannot tell.
  bool http2() const { return http2_; }
  // The connection's socket; CURL_SOCKET_BAD before attach() or when none was found.
  curl_socket_t socket() const { return socket_; }
  // How many bytes the kernel has taken from the writer of the socket so far: those the peer
  // acknowledged and those still queued. It grows with every write, whatever the writer holds
  // back; nullopt when the kernel does not tell.
  std::optional<std::uint64_t> written() const;
  // For the bytes libcurl has just taken from the request body: whether more of the body follows.
  void bodyTaken(bool more_follows);
  // Sends at once again, however the transfer ended; for after the transfer.
  void finish() { bodyTaken(false); }

 private:
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  bool http2_ = false;
  bool joining_ = false;  // Nagle's algorithm is on for the connection
};

}  // namespace debpublish
