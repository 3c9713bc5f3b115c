#include "client/socket_written.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace debpublish {

std::optional<std::uint64_t> socketWritten(curl_socket_t socket) {
  if (socket == CURL_SOCKET_BAD) return std::nullopt;
  tcp_info info{};
  socklen_t size = sizeof info;
  int queued = 0;
  // A kernel whose answer ends before the acknowledged count does not tell it.
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked ||
      ::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) {
    return std::nullopt;
  }
  return std::uint64_t{info.tcpi_bytes_acked} + static_cast<std::uint64_t>(queued);
}

}  // namespace debpublish
