#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "util/fd.h"

namespace debpublish {

// A listening socket on loopback and a connection to it.
struct LoopbackConnection {
  LoopbackConnection() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* name = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener.get(), name, size) != 0 || ::listen(listener.get(), 4) != 0 ||
        ::getsockname(listener.get(), name, &size) != 0 ||
        ::connect(client.get(), name, size) != 0) {
      client.reset();
    }
  }
  Fd listener{::socket(AF_INET, SOCK_STREAM, 0)};
  Fd client{::socket(AF_INET, SOCK_STREAM, 0)};
};

}  // namespace debpublish
