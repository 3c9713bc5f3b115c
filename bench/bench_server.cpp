// The HTTPS server that bench/run measures against: the test server in a mode of its own, with
// one listener for HTTP/1.1 and one for HTTP/2 on loopback, each reading every request body to
// its end and counting it without holding it before it answers 200 with the body "{}".
//
// It prints one line, {"http1": PORT, "http2": PORT, "ca": "CA_FILE"}, then reads commands on
// standard input, one a line: "stats" waits until every accepted connection has closed, prints
// what the listeners counted since the last "stats" as one JSON line and clears the counters.
// It ends at the end of its input.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "https_server/fd.h"
#include "https_server/pki.h"
#include "https_server/test_server.h"

namespace {

using testsupport::Protocol;
using testsupport::TestServer;

using Clock = std::chrono::steady_clock;

std::uint64_t threadCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto micros = [](const timeval& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(time.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// What one listener has seen since the counters were last taken. Every connection thread adds
// to them; the control thread reads and clears them between runs.
struct Counters {
  std::atomic<int> requests{0};
  std::atomic<std::uint64_t> body_bytes{0};      // request body bytes read
  std::atomic<std::uint64_t> bytes_received{0};  // TCP payload, from TCP_INFO at the close
  std::atomic<std::uint64_t> bytes_sent{0};
  std::atomic<std::uint64_t> cpu_microseconds{0};   // the connection threads' own CPU time
  std::atomic<std::uint64_t> busy_microseconds{0};  // wall time from accept to close
};

// Takes a request body and counts it.
class CountingSink : public testsupport::BodySink {
 public:
  explicit CountingSink(std::atomic<std::uint64_t>& bytes) : bytes_(bytes) {}
  void write(std::string_view bytes) override { bytes_ += bytes.size(); }

 private:
  std::atomic<std::uint64_t>& bytes_;
};

// One listener: the test server for one protocol and what it counted.
class Listener {
 public:
  explicit Listener(Protocol protocol)
      : server_({.protocol = protocol,
                 .record = false,
                 .body_sinks =
                     [this](const testsupport::RecordedRequest&) {
                       return std::make_shared<CountingSink>(counters_.body_bytes);
                     },
                 .watch_connections = [this](int socket) { return watch(socket); }}) {
    server_.setScript([this](const testsupport::RecordedRequest&, int) {
      ++counters_.requests;
      return testsupport::Reply{.headers = {{"Content-Type", "application/json"}}, .body = "{}"};
    });
  }

  std::string error() const { return server_.error(); }
  uint16_t port() const { return server_.port(); }

  // Waits (at most five seconds) until every accepted connection has been served.
  void settle() {
    std::unique_lock lock(mutex_);
    served_.wait_for(lock, std::chrono::seconds(5),
                     [this] { return finished_connections_ >= server_.connections(); });
  }

  // The figures since the last call, as JSON members, and a fresh start of them.
  std::string takeFigures(std::string_view prefix) {
    const int connections = server_.connections();
    const int handshakes = server_.handshakes();
    const auto member = [&](std::string_view name, auto value) {
      return "\"" + std::string(prefix) + std::string(name) + "\": " + std::to_string(value);
    };
    std::string text = member("connections", connections - connections_taken_) + ", " +
                       member("handshakes", handshakes - handshakes_taken_) + ", " +
                       member("requests", counters_.requests.exchange(0)) + ", " +
                       member("body_bytes", counters_.body_bytes.exchange(0)) + ", " +
                       member("bytes_received", counters_.bytes_received.exchange(0)) + ", " +
                       member("bytes_sent", counters_.bytes_sent.exchange(0)) + ", " +
                       member("cpu_us", counters_.cpu_microseconds.exchange(0)) + ", " +
                       member("busy_us", counters_.busy_microseconds.exchange(0));
    connections_taken_ = connections;
    handshakes_taken_ = handshakes;
    return text;
  }

 private:
  // Runs on the connection's thread as it starts; what it returns, as it ends.
  std::function<void()> watch(int socket) {
    const auto started = Clock::now();
    const std::uint64_t cpu_start = threadCpuMicroseconds();
    // A second descriptor of the socket, so that its TCP figures can be read after the close.
    auto counted = std::make_shared<testsupport::Fd>(::dup(socket));
    // Small answers go out at once, as servers do, instead of waiting for the client's ACK.
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return [this, started, cpu_start, counted] {
      tcp_info info{};
      socklen_t length = sizeof info;
      if (getsockopt(counted->get(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
        counters_.bytes_received += info.tcpi_bytes_received;
        counters_.bytes_sent += info.tcpi_bytes_acked;
      }
      counters_.cpu_microseconds += threadCpuMicroseconds() - cpu_start;
      counters_.busy_microseconds += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
      const std::lock_guard lock(mutex_);
      ++finished_connections_;
      served_.notify_all();
    };
  }

  Counters counters_;
  int connections_taken_ = 0;
  int handshakes_taken_ = 0;
  int finished_connections_ = 0;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable served_;
  // Last: destroyed first, which joins the threads that use the members above.
  TestServer server_;
};

}  // namespace

int main() {
  Listener http1(Protocol::Http1);
  Listener http2(Protocol::Http2);
  for (const Listener* listener : {&http1, &http2}) {
    if (!listener->error().empty()) {
      std::cerr << "bench_server: " << listener->error() << "\n";
      return 1;
    }
  }
  std::cout << "{\"http1\": " << http1.port() << ", \"http2\": " << http2.port() << ", \"ca\": \""
            << testsupport::Pki::instance().ca_file << "\"}" << std::endl;
  for (std::string command; std::getline(std::cin, command);) {
    if (command != "stats") {
      std::cout << "{\"error\": \"unknown command\"}" << std::endl;
      continue;
    }
    http1.settle();
    http2.settle();
    std::cout << "{" << http1.takeFigures("http1_") << ", " << http2.takeFigures("http2_") << "}"
              << std::endl;
  }
  return 0;
}
