/*
 * Tests the two helpers that watch a transfer's TCP socket, using real loopback sockets instead of
 * a server. ConnectionSockets records the sockets libcurl reports through its callback and finds
 * one again by its local and peer ports. ConnectionProbe is attached to an easy handle and a
 * socket, then counts written bytes and switches TCP_NODELAY while a body is sent. The tests read
 * the socket options and ports back from the kernel, so they check the real effect.
 */
#include "client/connection_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "client/curl_handle.h"
#include "util/fd.h"

namespace debpublish {
namespace {

// A listening socket on loopback and a connection to it.
struct LoopbackConnection {
  // Binds to port 0, so the kernel picks a free port and tests can run side by side; getsockname
  // then writes that port into the address used by connect. The socket must listen before connect,
  // which succeeds without an accept because the kernel completes the handshake for the backlog.
  LoopbackConnection() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* name = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener.get(), name, size) != 0 || ::listen(listener.get(), 4) != 0 ||
        ::getsockname(listener.get(), name, &size) != 0 ||
        ::connect(client.get(), name, size) != 0) {
      // A closed client is the only sign of failure, so tests check client.isOpen() before using
      // the connection.
      client.reset();
    }
  }
  Fd listener{::socket(AF_INET, SOCK_STREAM, 0)};
  Fd client{::socket(AF_INET, SOCK_STREAM, 0)};
};

// Gives the port in host byte order, or -1 if the socket has no such address.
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
  // Both ports must belong to the same connection and in the right order: neither a mix of two
  // connections nor swapped ports may match.
  EXPECT_EQ(sockets.find(first_local, second_peer), CURL_SOCKET_BAD);
  EXPECT_EQ(sockets.find(first_peer, first_local), CURL_SOCKET_BAD);

  // A socket closed since is found no more.
  second.client.reset();
  // Nothing tells sockets of the close, so find can't rely on the recorded descriptor alone.
  EXPECT_EQ(sockets.find(second_local, second_peer), CURL_SOCKET_BAD);
  EXPECT_EQ(sockets.find(first_local, first_peer), first.client.get());
}

// An easy handle that has made no transfer, so has no TLS session to tell of.
CurlEasy idleHandle() {
  // libcurl's global setup has to come before the first easy handle is made.
  EXPECT_TRUE(initCurlOnce());
  return CurlEasy(curl_easy_init());
}

TEST(ConnectionProbe, CountsWhatIsWrittenAndNothingElse) {
  LoopbackConnection connection;
  ASSERT_TRUE(connection.client.isOpen());
  const CurlEasy handle = idleHandle();
  ASSERT_TRUE(handle);
  ConnectionProbe probe;
  probe.attach(handle.get(), connection.client.get());
  EXPECT_FALSE(probe.http2());
  // The later checks are relative to this count, so they don't assume that it starts at zero.
  const auto before = probe.written();
  ASSERT_TRUE(before.has_value());
  // Nothing written: the count stands, though the peer has not even accepted.
  EXPECT_EQ(probe.written(), before);
  const std::string bytes(1000, 'x');
  ASSERT_EQ(::send(connection.client.get(), bytes.data(), bytes.size(), 0),
            static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(probe.written(), *before + bytes.size());
}

// An unknown count is nullopt and not 0, so callers can tell it from a connection with nothing
// written. It arises in three ways: no attach at all, an attach without a socket, and a socket
// that is not TCP.
TEST(ConnectionProbe, TellsNothingWrittenWithoutATcpSocket) {
  const CurlEasy handle = idleHandle();
  ASSERT_TRUE(handle);
  EXPECT_EQ(ConnectionProbe().written(), std::nullopt);
  ConnectionProbe not_found;
  not_found.attach(handle.get(), CURL_SOCKET_BAD);
  EXPECT_EQ(not_found.written(), std::nullopt);
  const Fd datagram(::socket(AF_INET, SOCK_DGRAM, 0));
  ConnectionProbe on_datagram;
  on_datagram.attach(handle.get(), datagram.get());
  EXPECT_EQ(on_datagram.written(), std::nullopt);
}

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

// While more of the body follows, TCP_NODELAY is off, so the kernel may join small writes into
// full segments. The last piece turns it on again so that the end isn't held back, and finish()
// does the same for a transfer that stops early. A resend switches it off anew: true, false, true
// leaves it off.
TEST(ConnectionProbe, JoinsSegmentsOnlyWhileMoreOfTheBodyFollows) {
  struct Case {
    std::string name;
    // An empty list stands for a transfer whose body is never taken, so only finish() acts.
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
  const CurlEasy handle = idleHandle();
  ASSERT_TRUE(handle);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fd socket = sendingAtOnce();
    ASSERT_TRUE(socket.isOpen());
    ConnectionProbe probe;
    probe.attach(handle.get(), socket.get());
    for (const bool more_follows : c.taken) {
      probe.bodyTaken(more_follows);
      // Checked after every piece, as the option must follow the latest call and not just be right
      // at the end.
      EXPECT_EQ(sendsAtOnce(socket), !more_follows);
    }
    if (c.finish) probe.finish();
    EXPECT_EQ(sendsAtOnce(socket), c.at_once_after);
  }
}

TEST(ConnectionProbe, ActsOnlyOnTheSocketOfALiveConnection) {
  const CurlEasy handle = idleHandle();
  ASSERT_TRUE(handle);
  const Fd socket = sendingAtOnce();
  ConnectionProbe probe;
  // The probe learns its socket from attach(), so this earlier call must neither touch the socket
  // nor be made up for later.
  probe.bodyTaken(true);  // no connection yet: nothing to set
  EXPECT_TRUE(sendsAtOnce(socket));
  probe.attach(handle.get(), socket.get());
  probe.bodyTaken(true);
  EXPECT_FALSE(sendsAtOnce(socket));
  probe.finish();
  EXPECT_TRUE(sendsAtOnce(socket));
}

}  // namespace
}  // namespace debpublish
