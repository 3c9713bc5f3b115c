#include "client/send_coalescing.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace debpublish {

void SendCoalescing::bodyTaken(bool more_follows) {
  if (more_follows == joining_) return;
  const curl_socket_t socket = socket_();
  if (socket == CURL_SOCKET_BAD) return;
  // Turning TCP_NODELAY back on also sends at once what the kernel holds. A socket that refuses
  // the option only sends as libcurl set it up.
  const int no_delay = more_follows ? 0 : 1;
  if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay) == 0) {
    joining_ = more_follows;
  }
}

}  // namespace debpublish
