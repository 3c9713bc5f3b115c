#include "client/connection_probe.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
// The kernel's own tcp_info, which holds tcpi_bytes_acked where the C library's may not.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#else
#include <netinet/tcp.h>
#endif

#include <algorithm>
#include <cstddef>
#include <string_view>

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
  if (purpose == CURLSOCKTYPE_IPCXN &&
      std::find(self.sockets_.begin(), self.sockets_.end(), socket) == self.sockets_.end()) {
    self.sockets_.push_back(socket);
  }
  return CURL_SOCKOPT_OK;
}

int ConnectionSockets::onClose(void* user, curl_socket_t socket) {
  auto& self = *static_cast<ConnectionSockets*>(user);
  self.last_closed_ = socket;
  self.last_closed_peer_open_ = false;
#if defined(__linux__)
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
      size >= offsetof(tcp_info, tcpi_state) + sizeof info.tcpi_state) {
    // The kernel's TCP_ESTABLISHED, which no header of linux/tcp.h's kind names.
    constexpr std::uint8_t kEstablished = 1;
    // Bytes still unread mean that more was coming: libcurl gave up on what it read.
    int unread = 0;
    self.last_closed_peer_open_ =
        info.tcpi_state == kEstablished && ::ioctl(socket, SIOCINQ, &unread) == 0 && unread == 0;
  }
#endif
  return ::close(socket);
}

curl_socket_t ConnectionSockets::find(int local_port, int peer_port) const {
  for (const curl_socket_t socket : sockets_) {
    if (portOf(socket, ::getsockname) == local_port && portOf(socket, ::getpeername) == peer_port) {
      return socket;
    }
  }
  return CURL_SOCKET_BAD;
}

void ConnectionProbe::attach(CURL* handle, curl_socket_t socket) {
  socket_ = socket;
  http2_ = false;
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return;
  }
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(static_cast<const SSL*>(info->internals), &protocol, &length);
  http2_ = std::string_view(reinterpret_cast<const char*>(protocol), length) == "h2";
}

std::optional<std::uint64_t> ConnectionProbe::written() const {
#if defined(__linux__)
  if (socket_ == CURL_SOCKET_BAD) return std::nullopt;
  tcp_info info{};
  socklen_t size = sizeof info;
  int queued = 0;
  // A kernel whose answer ends before the acknowledged count does not tell it.
  if (::getsockopt(socket_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked ||
      ::ioctl(socket_, SIOCOUTQ, &queued) != 0 || queued < 0) {
    return std::nullopt;
  }
  return std::uint64_t{info.tcpi_bytes_acked} + static_cast<std::uint64_t>(queued);
#else
  return std::nullopt;  // no TCP_INFO with an acknowledged count here
#endif
}

void ConnectionProbe::bodyTaken(bool more_follows) {
  if (more_follows == joining_ || socket_ == CURL_SOCKET_BAD) return;
  // Turning TCP_NODELAY back on also sends at once what the kernel holds. A socket that refuses
  // the option only sends as libcurl set it up.
  const int no_delay = more_follows ? 0 : 1;
  if (::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay) == 0) {
    joining_ = more_follows;
  }
}

}  // namespace debpublish
