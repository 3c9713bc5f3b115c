#include "client/send_coalescing.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "util/fd.h"

namespace debpublish {
namespace {

// A TCP socket as libcurl sets one up: every write sent at once.
Fd sendingAtOnce() {
  Fd socket(::socket(AF_INET, SOCK_STREAM, 0));
  const int on = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socket;
}

bool sendsAtOnce(const Fd& socket) {
  int no_delay = -1;
  socklen_t size = sizeof no_delay;
  ::getsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &no_delay, &size);
  return no_delay != 0;
}

TEST(SendCoalescing, JoinsSegmentsOnlyWhileMoreOfTheBodyFollows) {
  struct Case {
    std::string name;
    std::vector<bool> taken;  // more_follows of each piece libcurl takes
    bool finish;
    bool at_once_after;
  };
  const Case cases[] = {
      {"a body taken whole", {false}, false, true},
      {"a body taken in pieces, to its end", {true, true, false}, false, true},
      {"a transfer that ends in the middle of the body", {true, true}, true, true},
      {"in the middle of the body", {true}, false, false},
      {"a resend from the start after the end", {true, false, true}, false, false},
      {"a transfer without body", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fd socket = sendingAtOnce();
    ASSERT_TRUE(socket.isOpen());
    SendCoalescing coalescing([&socket] { return socket.get(); });
    for (const bool more_follows : c.taken) {
      coalescing.bodyTaken(more_follows);
      EXPECT_EQ(sendsAtOnce(socket), !more_follows);
    }
    if (c.finish) coalescing.finish();
    EXPECT_EQ(sendsAtOnce(socket), c.at_once_after);
  }
}

TEST(SendCoalescing, ActsOnlyOnTheSocketOfALiveConnection) {
  const Fd socket = sendingAtOnce();
  curl_socket_t current = CURL_SOCKET_BAD;
  SendCoalescing coalescing([&current] { return current; });
  coalescing.bodyTaken(true);  // no connection yet: nothing to set
  current = socket.get();
  coalescing.bodyTaken(true);
  EXPECT_FALSE(sendsAtOnce(socket));
  // A connection gone by the end leaves nothing to set back.
  current = CURL_SOCKET_BAD;
  coalescing.finish();
  current = socket.get();
  coalescing.finish();
  EXPECT_TRUE(sendsAtOnce(socket));
}

}  // namespace
}  // namespace debpublish
