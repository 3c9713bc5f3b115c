#include "client/connection_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "client/loopback_connection.h"
#include "util/fd.h"

namespace debpublish {
namespace {

int portOf(const Fd& socket, bool peer) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  auto* name = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(socket.get(), name, &size)
            : ::getsockname(socket.get(), name, &size)) != 0) {
    return -1;
  }
  return ntohs(address.sin_port);
}

TEST(ConnectionSockets, FindsTheSocketOfAConnectionByItsPorts) {
  ConnectionSockets sockets;
  LoopbackConnection first;
  LoopbackConnection second;
  ASSERT_TRUE(first.client.isOpen() && second.client.isOpen());
  for (const LoopbackConnection* connection : {&first, &second}) {
    EXPECT_EQ(ConnectionSockets::onSocket(&sockets, connection->client.get(), CURLSOCKTYPE_IPCXN),
              CURL_SOCKOPT_OK);
  }
  // libcurl's own use of a socket for an accepted connection is none of ours.
  ConnectionSockets::onSocket(&sockets, first.listener.get(), CURLSOCKTYPE_ACCEPT);

  const int first_local = portOf(first.client, false);
  const int first_peer = portOf(first.client, true);
  const int second_local = portOf(second.client, false);
  const int second_peer = portOf(second.client, true);
  EXPECT_EQ(sockets.find(first_local, first_peer), first.client.get());
  EXPECT_EQ(sockets.find(second_local, second_peer), second.client.get());
  EXPECT_EQ(sockets.find(first_local, second_peer), CURL_SOCKET_BAD);
  EXPECT_EQ(sockets.find(first_peer, first_local), CURL_SOCKET_BAD);

  // A socket closed since is found no more.
  second.client.reset();
  EXPECT_EQ(sockets.find(second_local, second_peer), CURL_SOCKET_BAD);
  EXPECT_EQ(sockets.find(first_local, first_peer), first.client.get());
}

}  // namespace
}  // namespace debpublish
