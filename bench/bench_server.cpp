// The HTTPS server that bench/run measures against: one listener for HTTP/1.1 and one for HTTP/2
// on loopback, each reading every request body to its end before it answers.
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

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "bench/http1_sink.h"
#include "bench/http2_sink.h"
#include "bench/sink_counters.h"
#include "bench/sink_stream.h"
#include "https_server/accept_loop.h"
#include "https_server/openssl_error.h"
#include "https_server/openssl_ptr.h"
#include "https_server/pki.h"

namespace {

using debpublish::Fd;
using testsupport::AcceptLoop;
using testsupport::SslCtxPtr;
using testsupport::StopSignal;

using Clock = std::chrono::steady_clock;

// The one protocol a listener selects by ALPN, as a length-prefixed ALPN entry.
constexpr std::string_view kH2 = "\x02h2";
constexpr std::string_view kHttp11 = "\x08http/1.1";

int selectAlpn(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* in,
               unsigned int in_length, void* arg) {
  const auto* wanted = static_cast<const std::string_view*>(arg);
  unsigned char* selected = nullptr;
  const auto* protocols = reinterpret_cast<const unsigned char*>(wanted->data());
  if (SSL_select_next_proto(&selected, out_length, protocols,
                            static_cast<unsigned int>(wanted->size()), in,
                            in_length) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

// A server context with the test PKI's certificate that selects `alpn` (which must outlive it).
SslCtxPtr makeContext(const std::string_view& alpn, std::string& error) {
  const testsupport::Pki& pki = testsupport::Pki::instance();
  if (!pki.error.empty()) {
    error = pki.error;
    return nullptr;
  }
  SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(context.get(), pki.server_cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), pki.server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
    error = testsupport::openSslError("server context");
    return nullptr;
  }
  SSL_CTX_set_alpn_select_cb(context.get(), selectAlpn,
                             const_cast<void*>(static_cast<const void*>(&alpn)));
  return context;
}

std::uint64_t threadCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto micros = [](const timeval& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(time.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// One listener: its TLS context, its counters and its accept loop.
class Listener {
 public:
  explicit Listener(const std::string_view& alpn) : http2_(alpn == kH2) {
    context_ = makeContext(alpn, error_);
    if (!context_) return;
    loop_ = std::make_unique<AcceptLoop>(
        false, [this](Fd socket, int, const StopSignal& stop) { serve(std::move(socket), stop); });
    error_ = loop_->error();
  }

  const std::string& error() const { return error_; }
  uint16_t port() const { return loop_ ? loop_->port() : 0; }

  // Waits (at most five seconds) until every accepted connection has been served.
  void settle() {
    std::unique_lock lock(mutex_);
    served_.wait_for(lock, std::chrono::seconds(5),
                     [this] { return counters_.finished_connections.load() >= loop_->accepted(); });
  }

  // The figures since the last call, as JSON members, and a fresh start of them.
  std::string takeFigures(std::string_view prefix) {
    const int accepted = loop_->accepted();
    const auto member = [&](std::string_view name, auto value) {
      return "\"" + std::string(prefix) + std::string(name) + "\": " + std::to_string(value);
    };
    std::string text = member("connections", accepted - connections_taken_) + ", " +
                       member("handshakes", counters_.handshakes.exchange(0)) + ", " +
                       member("requests", counters_.requests.exchange(0)) + ", " +
                       member("body_bytes", counters_.body_bytes.exchange(0)) + ", " +
                       member("bytes_received", counters_.bytes_received.exchange(0)) + ", " +
                       member("bytes_sent", counters_.bytes_sent.exchange(0)) + ", " +
                       member("cpu_us", counters_.cpu_microseconds.exchange(0)) + ", " +
                       member("busy_us", counters_.busy_microseconds.exchange(0));
    connections_taken_ = accepted;
    return text;
  }

 private:
  void serve(Fd socket, const StopSignal& stop) {
    const auto started = Clock::now();
    const std::uint64_t cpu_start = threadCpuMicroseconds();
    // A second descriptor of the socket, so that its TCP figures can be read after the close.
    const Fd counted(::dup(socket.get()));
    // Small answers go out at once, as servers do, instead of waiting for the client's ACK.
    const int on = 1;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    {
      bench::SinkStream stream(context_.get(), std::move(socket), stop);
      if (stream.accept()) {
        ++counters_.handshakes;
        if (http2_) {
          bench::sinkHttp2(stream, counters_);
        } else {
          bench::sinkHttp1(stream, counters_);
        }
      }
      stream.close();
    }
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(counted.get(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
      counters_.bytes_received += info.tcpi_bytes_received;
      counters_.bytes_sent += info.tcpi_bytes_acked;
    }
    counters_.cpu_microseconds += threadCpuMicroseconds() - cpu_start;
    counters_.busy_microseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
    const std::lock_guard lock(mutex_);
    ++counters_.finished_connections;
    served_.notify_all();
  }

  const bool http2_;
  std::string error_;
  SslCtxPtr context_;
  bench::SinkCounters counters_;
  int connections_taken_ = 0;
  std::mutex mutex_;
  std::condition_variable served_;
  // Last: destroyed first, which joins the threads that use the members above.
  std::unique_ptr<AcceptLoop> loop_;
};

}  // namespace

int main() {
  // The sink's streams write to their sockets with write(2); a peer that is gone ends a write
  // with an error instead of the process.
  std::signal(SIGPIPE, SIG_IGN);
  Listener http1(kHttp11);
  Listener http2(kH2);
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
