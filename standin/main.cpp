#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "api_replies.h"
#include "https_server/http_fields.h"
#include "https_server/pki.h"
#include "https_server/test_server.h"
#include "multipart.h"
#include "options.h"
#include "public_server.h"
#include "repository.h"
#include "request_log.h"

namespace {

void printLine(const std::string& line) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "deb-publish-standin: %s\n", message.c_str());
  return 1;
}

// The server of the API on the test server, which with --restart-after goes away once after that
// many requests, as a crashed server does: the next request does its work and is closed
// unanswered, the listener and the connections are closed (the requests that come meanwhile
// closed unanswered, with nothing done), and a second later it listens on its port again.
class ApiServer {
 public:
  ApiServer(testsupport::TestServer::Options options, testsupport::Script script,
            std::optional<long> restart_after)
      : options_(std::move(options)), script_(std::move(script)), restart_after_(restart_after) {
    start();
    port_ = server_->port();
    if (restart_after_) restarter_ = std::thread([this] { restartOnce(); });
  }
  ~ApiServer() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (restarter_.joinable()) restarter_.join();
  }
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  std::string error() const { return server_->error(); }
  uint16_t port() const { return port_; }

 private:
  void start() {
    server_.emplace(options_);
    server_->setScript([this](const testsupport::RecordedRequest& request, int) {
      const long number = ++requests_;
      if (!restart_after_ || number <= *restart_after_ || back_) {
        return script_(request, static_cast<int>(number - 1));
      }
      // The request that the server was working on when it went away has done its work.
      if (number == *restart_after_ + 1) script_(request, static_cast<int>(number - 1));
      {
        const std::lock_guard lock(mutex_);
        gone_ = true;
      }
      changed_.notify_all();
      return testsupport::Reply{.misbehave = testsupport::Reply::Misbehave::CloseBeforeAnswer};
    });
  }

  void restartOnce() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return gone_ || stopping_; });
    if (stopping_) return;
    printLine("going away after " + std::to_string(*restart_after_) + " requests");
    // Unlocked: the connections that the server joins may be waiting for the lock.
    lock.unlock();
    server_.reset();
    lock.lock();
    if (changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
    options_.port = port_;
    // Back before the first request on the new listener, which would be closed unanswered else.
    back_ = true;
    start();
    printLine(server_->error().empty()
                  ? "listening again on https://localhost:" + std::to_string(port_)
                  : "cannot listen again: " + server_->error());
  }

  testsupport::TestServer::Options options_;
  testsupport::Script script_;
  std::optional<long> restart_after_;
  uint16_t port_ = 0;
  std::atomic<long> requests_{0};
  std::atomic<bool> back_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gone_ = false;
  bool stopping_ = false;
  std::optional<testsupport::TestServer> server_;
  std::thread restarter_;
};

}  // namespace

// Serves until SIGINT or SIGTERM, then stops every connection and exits with status 0.
int main(int argc, char** argv) {
  const standin::ParsedOptions parsed = standin::parseOptions(
      {const_cast<const char* const*>(argv) + 1, static_cast<size_t>(argc - 1)});
  if (parsed.options.help) {
    std::fputs(standin::usage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "deb-publish-standin: %s\n\n%s", parsed.error.c_str(),
                 standin::usage().c_str());
    return 2;
  }
  standin::Options options = parsed.options;

  // Blocked before any thread starts, so that every thread inherits the mask and only
  // sigwait below takes the stop signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::error_code error;
  const std::filesystem::path dir = std::filesystem::absolute(options.dir, error);
  std::filesystem::create_directories(dir, error);
  if (error) return fail("cannot create " + options.dir + ": " + error.message());
  options.dir = dir.string();
  const testsupport::Pki pki = testsupport::Pki::generateIn(options.dir);
  if (!pki.error.empty()) return fail(pki.error);

  standin::Repository repository(dir, options.lose_added);
  standin::Publication publication(
      dir, repository.poolDir(), options.folder, standin::listedPrefix(options), options.distro,
      {.step = options.publish_time / 3, .busy_fails = options.busy_publish_fails},
      {.lag = options.public_lag, .broken = options.break_public});
  if (!publication.error().empty()) return fail(publication.error());
  const standin::PublicServer public_server(publication, options.public_port, printLine);
  if (!public_server.error().empty()) return fail(public_server.error());
  standin::ApiReplies replies(options, repository, publication, printLine);
  // Multipart bodies go to disk as they arrive, each into a spool directory of its own.
  std::atomic<long> bodies{0};
  const auto spool = [&dir, &bodies](const testsupport::RecordedRequest& head) {
    const std::string content_type = head.header("Content-Type").value_or("");
    return testsupport::lowerCased(content_type).starts_with("multipart/form-data")
               ? std::make_shared<standin::FormReader>(content_type,
                                                       dir / "incoming" / std::to_string(++bodies))
               : nullptr;
  };
  const ApiServer server(
      {.port = options.port, .pki = &pki, .record = false, .body_sinks = spool},
      [&replies](const testsupport::RecordedRequest& request, int index) {
        testsupport::Reply reply = replies.reply(request, index);
        printLine(standin::logLine(request, reply));
        return reply;
      },
      options.restart_after);
  if (!server.error().empty()) return fail(server.error());
  printLine("listening on https://localhost:" + std::to_string(server.port()));
  printLine("CA certificate: " + pki.ca_file);
  printLine("public tree on http://127.0.0.1:" + std::to_string(public_server.port()) + "/" +
            options.folder);
  printLine("signing key: " + publication.armouredKey().string());

  int taken = 0;
  sigwait(&stop_signals, &taken);
  printLine(std::string("stopping on ") + (taken == SIGINT ? "SIGINT" : "SIGTERM"));
  return 0;
}
