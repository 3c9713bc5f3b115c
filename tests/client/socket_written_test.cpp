#include "client/socket_written.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "client/loopback_connection.h"

namespace debpublish {
namespace {

TEST(SocketWritten, GrowsByWhatIsWrittenAndNothingElse) {
  LoopbackConnection connection;
  ASSERT_TRUE(connection.client.isOpen());
  const auto before = socketWritten(connection.client.get());
  ASSERT_TRUE(before.has_value());
  // Nothing written: the count stands, though the peer has not even accepted.
  EXPECT_EQ(socketWritten(connection.client.get()), before);
  const std::string bytes(1000, 'x');
  ASSERT_EQ(::send(connection.client.get(), bytes.data(), bytes.size(), 0),
            static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(socketWritten(connection.client.get()), *before + bytes.size());
}

TEST(SocketWritten, TellsNothingWithoutATcpSocket) {
  EXPECT_EQ(socketWritten(CURL_SOCKET_BAD), std::nullopt);
  const Fd datagram(::socket(AF_INET, SOCK_DGRAM, 0));
  EXPECT_EQ(socketWritten(datagram.get()), std::nullopt);
}

}  // namespace
}  // namespace debpublish
