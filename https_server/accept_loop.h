#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "https_server/fd.h"
#include "https_server/stop_signal.h"

namespace testsupport {

// A listening TCP socket on loopback (port 0) with an accept thread that runs `handler` on a
// thread of its own for every connection. The destructor raises the stop signal and joins every
// thread, so handlers must do every wait through the stop signal they are given.
class AcceptLoop {
 public:
  // Called with the accepted, non-blocking socket, its 1-based index and the loop's stop signal.
  using Handler = std::function<void(Fd connection, int index, const StopSignal& stop)>;

  // Listening on ::1 (`ipv6`) or 127.0.0.1 at `port` (0: any free one) when it returns, unless
  // error() says why not.
  AcceptLoop(bool ipv6, Handler handler, uint16_t port = 0);
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;
  ~AcceptLoop();

  const std::string& error() const { return error_; }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  // Binds, listens and stores the port; the reason on failure, empty on success.
  std::string listenOn(bool ipv6, uint16_t port);
  // The accept thread: hands every connection to a thread of its own until the stop.
  void acceptConnections();

  StopSignal stop_;
  Handler handler_;
  Fd listener_;
  uint16_t port_ = 0;
  std::string error_;
  std::atomic<int> accepted_{0};
  std::vector<std::thread> connection_threads_;
  std::thread accept_thread_;
};

}  // namespace testsupport
