#pragma once

#include <curl/curl.h>

#include <vector>

namespace debpublish {

// The sockets that libcurl opened for one client's connections, so that a transfer can find the
// one it runs on: libcurl hands out a socket only as it opens it, and names the connection of a
// transfer only by its ports.
class ConnectionSockets {
 public:
  // For CURLOPT_SOCKOPTFUNCTION, with this object as CURLOPT_SOCKOPTDATA: keeps the socket.
  static int onSocket(void* user, curl_socket_t socket, curlsocktype purpose);
  // The socket connected from `local_port` to `peer_port`; CURL_SOCKET_BAD when none is.
  curl_socket_t find(int local_port, int peer_port) const;

 private:
  // Descriptors of closed sockets stay until libcurl opens a socket under the same one again;
  // no socket of theirs has the ports that find() asks for.
  std::vector<curl_socket_t> sockets_;
};

}  // namespace debpublish
