#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A plain-TCP proxy on 127.0.0.1 port 0 that tunnels every connection it is asked for to
// 127.0.0.1:target_port, whatever host the client named (so a name like repo.test is never
// resolved).
//
// HTTP: reads a "CONNECT host:port HTTP/1.1" request, records it, answers
// "HTTP/1.1 200 Connection established" and tunnels bytes both ways. Any other method gets
// "405 Method Not Allowed" (its head is recorded too); a failed connection to the target, "502".
// SOCKS5 (first byte 0x05): the no-auth method, the CONNECT command with a domain name, IPv4 or
// IPv6 address (recorded as "[address]:port"); other commands get reply 0x07.
//
// A proxy made with Mode::Refuse answers every HTTP CONNECT with "403 Forbidden"; one made with
// Mode::Close closes the connection after reading the CONNECT head, without answering. Both
// record the request and its target and tunnel nothing.
class ConnectProxy {
 public:
  enum class Mode { Tunnel, Refuse, Close };
  explicit ConnectProxy(uint16_t target_port, Mode mode = Mode::Tunnel);
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  ~ConnectProxy();  // stops promptly, open tunnels included, and joins every thread

  uint16_t port() const;
  std::string error() const;                  // why it could not listen; empty when it does
  std::vector<std::string> targets() const;   // "host:port" of each tunnel asked for, in order
  std::vector<std::string> requests() const;  // raw request heads (HTTP only), in order

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
