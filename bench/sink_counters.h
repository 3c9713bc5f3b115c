#pragma once

#include <atomic>
#include <cstdint>

namespace bench {

// What one listener of the benchmark server has seen since the counters were last taken. Every
// connection thread adds to them; the control thread reads and clears them between runs.
struct SinkCounters {
  std::atomic<int> handshakes{0};
  std::atomic<int> finished_connections{0};  // handlers that have returned
  std::atomic<int> requests{0};
  std::atomic<std::uint64_t> body_bytes{0};      // request body bytes read
  std::atomic<std::uint64_t> bytes_received{0};  // TCP payload, from TCP_INFO at the close
  std::atomic<std::uint64_t> bytes_sent{0};
  std::atomic<std::uint64_t> cpu_microseconds{0};   // the connection threads' own CPU time
  std::atomic<std::uint64_t> busy_microseconds{0};  // wall time from accept to close
};

}  // namespace bench
