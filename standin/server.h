#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "https_server/test_server.h"
#include "options.h"

namespace testsupport {
struct Pki;
}

namespace standin {

class ApiReplies;
class Publication;
class PublicServer;
class Repository;

// The stand-in repository server in one object: its repository, its publication with the tree
// that apt reads over plain HTTP, and its API, which answers as a real server does, on a test
// server (TLS, HTTP/1.1 and HTTP/2). The program deb-publish-standin is one; the end-to-end tests
// run one in their own process.
class Server {
 public:
  // Told a line for each request and its reply (logLine), each task as it ends and each read of
  // the public tree, from the threads that serve them.
  using Log = std::function<void(const std::string& line)>;
  // The reply to a request as the stand-in makes it: doing what the request asks and answering
  // as a real server does.
  using Real = std::function<testsupport::Reply()>;
  // For a test about one request: the reply in place of the stand-in's (which it may make first
  // with `real`, to do the work and then answer otherwise), or none for the stand-in's own. Runs
  // on the connection's thread.
  using Override = std::function<std::optional<testsupport::Reply>(
      const testsupport::RecordedRequest& request, const Real& real)>;

  struct Setup {
    // The certificates of the API; Pki::instance() when null. Must outlive the server.
    const testsupport::Pki* pki = nullptr;
    testsupport::Protocol protocol = testsupport::Protocol::Both;
    // Keep every request, with its whole body, for requests(); off for a server that runs long.
    bool record = false;
    Log log{};  // none: no lines
  };

  // Creates options.dir and what goes in it, and serves once it returns, unless error() says why
  // it cannot.
  Server(Options options, Setup setup);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& error() const { return error_; }
  const Options& options() const { return options_; }
  uint16_t port() const { return port_; }
  uint16_t publicPort() const;
  // The public half of the publication's signing key, ASCII-armoured.
  std::filesystem::path armouredKey() const;

  // Replaces the override (none: every reply is the stand-in's).
  void setOverride(Override override);
  // Every request received so far (with Setup::record), in order, the bodies of uploads included.
  std::vector<testsupport::RecordedRequest> requests() const;
  // The TCP connections accepted since it last began to listen.
  int connections() const;

 private:
  void listen();
  testsupport::Reply replyTo(const testsupport::RecordedRequest& request);
  // With Options::restart_after: goes away once the requests are past it, and listens again on
  // the same port a second later.
  void restartOnce();

  Options options_;
  Setup setup_;
  std::string error_;
  std::unique_ptr<Repository> repository_;
  std::unique_ptr<Publication> publication_;
  std::unique_ptr<PublicServer> public_server_;
  std::unique_ptr<ApiReplies> replies_;
  std::atomic<long> bodies_{0};  // multipart bodies spooled so far, each in a directory of its own
  std::atomic<long> requests_{0};
  std::atomic<bool> back_{false};  // listening again after the restart
  uint16_t port_ = 0;

  mutable std::mutex mutex_;  // guards the members below
  std::condition_variable changed_;
  Override override_;
  std::vector<testsupport::RecordedRequest> recorded_;
  bool gone_ = false;
  bool stopping_ = false;
  std::unique_ptr<testsupport::TestServer> api_;  // none while the restarter has it gone
  std::thread restarter_;
};

}  // namespace standin
