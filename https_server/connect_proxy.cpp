/*
 * Accepts HTTP CONNECT and SOCKS5 clients on one port and relays their bytes to a fixed loopback
 * port. serve() runs on the connection's own thread and picks the protocol from the first byte;
 * the chosen handler reads the request, records it, connects upstream and calls tunnel() once its
 * success reply is sent. Connection threads and callers share the recorded lists, so these are
 * touched under the mutex. An entry is stored before the final reply goes out, so a client that
 * has seen the reply finds it there.
 */
#include "https_server/connect_proxy.h"

#include <arpa/inet.h>

#include <array>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "https_server/accept_loop.h"
#include "https_server/socket_io.h"
#include "https_server/stop_signal.h"
#include "https_server/stream_reader.h"

namespace testsupport {

namespace {

constexpr size_t kMaxConnectHead = 65536;
constexpr char kSocksVersion = 0x05;

// The client socket as a StreamReader source.
class SocketSource : public ByteSource {
 public:
  // Borrows both arguments: serve() owns the descriptor and keeps it open for as long as the
  // reader is used.
  SocketSource(int fd, const StopSignal& stop) : fd_(fd), stop_(stop) {}

  size_t readSome(char* buffer, size_t size) override {
    return receiveSome(fd_, buffer, size, stop_);
  }

 private:
  int fd_;
  const StopSignal& stop_;
};

// Copies bytes both ways until either side closes or the stop is raised; `early` is what the
// client sent before the tunnel was up.
void tunnel(int client, int upstream, const std::string& early, const StopSignal& stop) {
  if (!sendAll(upstream, early, stop)) return;
  std::array<pollfd, 2> watched{{{client, POLLIN, 0}, {upstream, POLLIN, 0}}};
  std::array<char, 16384> buffer;
  while (stop.waitFor(watched)) {
    for (size_t side = 0; side < watched.size(); ++side) {
      // POLLHUP or POLLERR can come without POLLIN, so any event leads to a read, which finds out
      // whether the side has ended.
      if (watched[side].revents == 0) continue;
      const size_t count = receiveSome(watched[side].fd, buffer.data(), buffer.size(), stop);
      if (count == 0 || !sendAll(watched[1 - side].fd, {buffer.data(), count}, stop)) return;
    }
  }
}

// A SOCKS5 reply with the given code and an all-zero IPv4 bound address.
std::string socksReply(char code) { return {kSocksVersion, code, 0, 1, 0, 0, 0, 0, 0, 0}; }

// Reads the destination of a SOCKS5 CONNECT request as "host:port"; nullopt when the stream
// ends or the address type is unknown.
std::optional<std::string> readSocksDestination(StreamReader& reader, char address_type) {
  std::optional<std::string> host;
  if (address_type == 0x01 || address_type == 0x04) {
    const bool ipv6 = address_type == 0x04;
    const auto address = reader.readExactly(ipv6 ? 16 : 4);
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (!address || ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, address->data(), text.data(),
                                static_cast<socklen_t>(text.size())) == nullptr) {
      return std::nullopt;
    }
    // The brackets keep the colons of the address apart from the one before the port, as in
    // "[::1]:443".
    host = ipv6 ? "[" + std::string(text.data()) + "]" : std::string(text.data());
  } else if (address_type == 0x03) {
    const auto length = reader.readExactly(1);
    // The length byte is taken as unsigned: in a signed char, 200 would read as -56.
    if (length) host = reader.readExactly(static_cast<unsigned char>((*length)[0]));
  }
  const auto port = reader.readExactly(2);
  if (!host || !port) return std::nullopt;
  // The port comes high byte first: 0x01 0xBB gives 1 * 256 + 187 = 443.
  const int number =
      static_cast<unsigned char>((*port)[0]) * 256 + static_cast<unsigned char>((*port)[1]);
  return *host + ":" + std::to_string(number);
}

}  // namespace

struct ConnectProxy::Impl {
  Impl(uint16_t target, Mode proxy_mode) : target_port(target), mode(proxy_mode) {
    // Accepting starts inside this call, so serve() may run before loop is assigned and must not
    // use it.
    loop = std::make_unique<AcceptLoop>(
        false, [this](Fd client, int, const StopSignal& stop) { serve(std::move(client), stop); });
  }

  // A SOCKS request adds only a target and a rejected HTTP method only a head, so the two lists
  // need not match by index.
  void record(std::optional<std::string> head, std::optional<std::string> target) {
    std::lock_guard lock(mutex);
    if (head) requests.push_back(std::move(*head));
    if (target) targets.push_back(std::move(*target));
  }

  // Owns the client socket, so each return closes it; a cut-off request or Mode::Close gets no
  // other answer.
  void serve(Fd client, const StopSignal& stop) {
    SocketSource source{client.get(), stop};
    StreamReader reader(source);
    const auto first = reader.readExactly(1);
    if (!first) return;
    if ((*first)[0] == kSocksVersion) {
      serveSocks(reader, client.get(), stop);
    } else {
      serveHttp(reader, *first, client.get(), stop);
    }
  }

  void serveSocks(StreamReader& reader, int client, const StopSignal& stop) {
    const auto method_count = reader.readExactly(1);
    const auto methods = method_count
                             ? reader.readExactly(static_cast<unsigned char>((*method_count)[0]))
                             : std::nullopt;
    if (!methods) return;
    if (methods->find('\0') == std::string::npos) {
      sendAll(client, std::string{kSocksVersion, '\xff'}, stop);
      return;
    }
    // Built from a list of characters, since a string literal would end at the zero byte.
    if (!sendAll(client, std::string{kSocksVersion, '\0'}, stop)) return;
    const auto request = reader.readExactly(4);  // version, command, reserved, address type
    if (!request) return;
    const auto destination = readSocksDestination(reader, (*request)[3]);
    if (!destination) return;
    if ((*request)[0] != kSocksVersion || (*request)[1] != 0x01) {
      sendAll(client, socksReply(0x07), stop);
      return;
    }
    record(std::nullopt, *destination);
    const Fd upstream = connectLoopback(target_port, stop);
    if (!upstream.isOpen()) {
      sendAll(client, socksReply(0x05), stop);
      return;
    }
    if (sendAll(client, socksReply(0x00), stop)) {
      // The reader may have taken bytes beyond the request off the socket; without takeBuffered()
      // they would never reach the upstream.
      tunnel(client, upstream.get(), reader.takeBuffered(), stop);
    }
  }

  void serveHttp(StreamReader& reader, const std::string& first, int client,
                 const StopSignal& stop) {
    const auto rest = reader.readThrough("\r\n\r\n", kMaxConnectHead);
    if (!rest) return;
    // serve() consumed the first byte to tell the protocols apart, so it goes back in front.
    std::string head = first + *rest;
    const std::string_view request_line = std::string_view(head).substr(0, head.find("\r\n"));
    const size_t first_space = request_line.find(' ');
    const size_t last_space = request_line.rfind(' ');
    // Equal positions mean one space or none (both npos), so there is no target between two. In
    // "CONNECT repo.test:443 HTTP/1.1" they are 7 and 21, and the target is the 13 characters from
    // 8.
    if (request_line.substr(0, first_space) != "CONNECT" || first_space == last_space) {
      record(std::move(head), std::nullopt);
      sendAll(client,
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
              stop);
      return;
    }
    // A copy, because request_line points into head, which is moved away on the next line.
    std::string target(request_line.substr(first_space + 1, last_space - first_space - 1));
    record(std::move(head), std::move(target));
    if (mode == Mode::Refuse) {
      sendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", stop);
      return;
    }
    if (mode == Mode::Close) return;
    const Fd upstream = connectLoopback(target_port, stop);
    if (!upstream.isOpen()) {
      sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
              stop);
      return;
    }
    if (sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n", stop)) {
      tunnel(client, upstream.get(), reader.takeBuffered(), stop);
    }
  }

  const uint16_t target_port;
  const Mode mode;
  mutable std::mutex mutex;
  std::vector<std::string> targets;
  std::vector<std::string> requests;
  // Last: destroyed first, which stops and joins the threads using the members above.
  std::unique_ptr<AcceptLoop> loop;
};

ConnectProxy::ConnectProxy(uint16_t target_port, Mode mode)
    : impl_(std::make_unique<Impl>(target_port, mode)) {}

// Defaulted here, where Impl is complete, because unique_ptr needs that to delete it.
ConnectProxy::~ConnectProxy() = default;

uint16_t ConnectProxy::port() const { return impl_->loop->port(); }

std::string ConnectProxy::error() const { return impl_->loop->error(); }

// Returns a copy made under the lock, as connections may still be adding entries.
std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->targets;
}

std::vector<std::string> ConnectProxy::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace testsupport
