/*
 * Opens a loopback listener, then lets one thread accept connections and start a further thread
 * for each. The constructor starts accepting only if the setup succeeded; otherwise the reason
 * stays in error_. The accept thread and the handlers share one stop signal, which the destructor
 * must raise before it joins them, or the joins could wait forever. Only the accept thread touches
 * connection_threads_ until it has been joined, so the vector needs no lock.
 */
#include "https_server/accept_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace testsupport {

AcceptLoop::AcceptLoop(bool ipv6, Handler handler, uint16_t port) : handler_(std::move(handler)) {
  if (!stop_.valid()) {
    error_ = std::string("eventfd: ") + std::strerror(errno);
    return;
  }
  error_ = listenOn(ipv6, port);
  // Started last, so listener_, port_ and error_ are final before another thread runs.
  if (error_.empty()) accept_thread_ = std::thread([this] { acceptConnections(); });
}

AcceptLoop::~AcceptLoop() {
  stop_.raise();
  if (accept_thread_.joinable()) accept_thread_.join();
  // The accept thread has ended, so no thread is added any more.
  for (std::thread& thread : connection_threads_) thread.join();
}

std::string AcceptLoop::listenOn(bool ipv6, uint16_t port) {
  const int family = ipv6 ? AF_INET6 : AF_INET;
  // Non-blocking, because a client may vanish between the poll and accept4, which would then block
  // and miss the stop.
  listener_ = Fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_.isOpen()) return std::string("socket: ") + std::strerror(errno);
  // A port can be taken again at once after a server on it stopped: the connections that the
  // server leaves in TIME_WAIT took the flag from this listener, the first on the port too.
  const int reuse = 1;
  if (::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    return std::string("setsockopt: ") + std::strerror(errno);
  }
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (ipv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    length = sizeof address;
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if (::bind(listener_.get(), address, length) != 0) {
    return std::string("bind: ") + std::strerror(errno);
  }
  if (::listen(listener_.get(), SOMAXCONN) != 0) {
    return std::string("listen: ") + std::strerror(errno);
  }
  // With port 0 the kernel picks the port at bind, so the real one is read back here.
  if (::getsockname(listener_.get(), address, &length) != 0) {
    return std::string("getsockname: ") + std::strerror(errno);
  }
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                     : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return {};
}

void AcceptLoop::acceptConnections() {
  while (stop_.waitFor(listener_.get(), POLLIN)) {
    Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.isOpen()) continue;
    const int index = ++accepted_;
    // The thread owns its socket, but handler_ is shared and may run on several threads at once.
    connection_threads_.emplace_back(
        [this, index](Fd fd) { handler_(std::move(fd), index, stop_); }, std::move(connection));
  }
}

}  // namespace testsupport
