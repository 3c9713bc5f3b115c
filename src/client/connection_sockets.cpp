/*
 * Keeps a list of the sockets that libcurl opens and picks out the one whose two ports match a
 * transfer's. libcurl fills the list through the static callback onSocket, and find() asks the
 * kernel for the ports of each descriptor at the time of the search, so nothing about them is
 * stored.
 */
#include "client/connection_sockets.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>

namespace debpublish {
namespace {

// The port of an IPv4 or IPv6 socket address; nullopt for any other, or when there is none.
template <typename GetName>
std::optional<int> portOf(curl_socket_t socket, GetName get_name) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (get_name(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return std::nullopt;
}

}  // namespace

int ConnectionSockets::onSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
  auto& self = *static_cast<ConnectionSockets*>(user);
  // A descriptor number is given out again after its socket is closed, so a number already in the
  // list is not added twice.
  if (purpose == CURLSOCKTYPE_IPCXN &&
      std::find(self.sockets_.begin(), self.sockets_.end(), socket) == self.sockets_.end()) {
    self.sockets_.push_back(socket);
  }
  return CURL_SOCKOPT_OK;
}

curl_socket_t ConnectionSockets::find(int local_port, int peer_port) const {
  for (const curl_socket_t socket : sockets_) {
    // For a closed descriptor portOf gives nullopt, which equals no port number, so the entry is
    // passed over.
    if (portOf(socket, ::getsockname) == local_port && portOf(socket, ::getpeername) == peer_port) {
      return socket;
    }
  }
  return CURL_SOCKET_BAD;
}

}  // namespace debpublish
