/*
 * Sends, receives and connects on non-blocking sockets as if they blocked. When a call would
 * block, it waits through the StopSignal for the socket to be ready and tries again, and a wait
 * that returns false ends the operation.
 */
#include "https_server/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace testsupport {

bool sendAll(int fd, std::string_view data, const StopSignal& stop) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // kill the process.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      data.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!stop.waitFor(fd, POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return true;
}

size_t receiveSome(int fd, char* buffer, size_t size, const StopSignal& stop) {
  for (;;) {
    const ssize_t received = ::recv(fd, buffer, size, 0);
    // A result of 0 means the peer's end of stream, but failures and a stopped wait below return 0
    // too.
    if (received >= 0) return static_cast<size_t>(received);
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !stop.waitFor(fd, POLLIN)) return 0;
  }
}

Fd connectLoopback(uint16_t port, const StopSignal& stop) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.isOpen()) return fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (errno != EINPROGRESS || !stop.waitFor(fd.get(), POLLOUT)) return Fd();
  // Writability only says that the connection attempt is over; SO_ERROR tells whether it
  // succeeded.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    return Fd();
  }
  return fd;
}

}  // namespace testsupport
