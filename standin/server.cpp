/*
 * Puts the parts of the server together and runs its API. The constructor builds them in the order
 * in which they depend on each other and stops at the first that reports an error. Each request
 * then goes through replyTo, which counts it, lets an override or ApiReplies answer it and logs
 * the result. A separate thread can take the listener away once and bring it back, sharing mutex_
 * and changed_ with the connection threads and the destructor.
 */
#include "server.h"

#include <chrono>
#include <utility>

#include "api_replies.h"
#include "https_server/http_fields.h"
#include "https_server/pki.h"
#include "multipart.h"
#include "public_server.h"
#include "publication.h"
#include "repository.h"
#include "request_log.h"

namespace standin {

Server::Server(Options options, Setup setup) : options_(std::move(options)), setup_(setup) {
  // An empty function throws when called, so a missing log becomes one that does nothing.
  if (!setup_.log) setup_.log = [](const std::string&) {};
  if (setup_.pki == nullptr) setup_.pki = &testsupport::Pki::instance();
  std::error_code failed;
  const std::filesystem::path dir = std::filesystem::absolute(options_.dir, failed);
  if (!failed) std::filesystem::create_directories(dir, failed);
  if (failed) {
    error_ = "cannot create " + options_.dir + ": " + failed.message();
    return;
  }
  // Kept as an absolute path, so that the spool directories made later do not depend on the
  // working directory.
  options_.dir = dir.string();
  repository_ = std::make_unique<Repository>(dir, options_.lose_added);
  publication_ = std::make_unique<Publication>(
      dir, repository_->poolDir(), options_.folder, listedPrefix(options_), options_.distro,
      Publication::Pace{.step = options_.publish_time / 3,
                        .busy_fails = options_.busy_publish_fails},
      Publication::Showing{.lag = options_.public_lag, .broken = options_.break_public});
  if (!publication_->error().empty()) {
    error_ = publication_->error();
    return;
  }
  public_server_ = std::make_unique<PublicServer>(*publication_, options_.public_port, setup_.log);
  if (!public_server_->error().empty()) {
    error_ = public_server_->error();
    return;
  }
  // Made before listen(), because a request may arrive as soon as the listener is up.
  replies_ = std::make_unique<ApiReplies>(options_, *repository_, *publication_, setup_.log);
  port_ = options_.port;
  listen();
  if (!api_->error().empty()) {
    error_ = api_->error();
    return;
  }
  // The port really taken is kept, as the restart listens on port_ again. The restarter starts
  // last, since it reads port_ and replaces api_.
  port_ = api_->port();
  if (options_.restart_after) restarter_ = std::thread([this] { restartOnce(); });
}

Server::~Server() {
  {
    // Set under the lock, so that the restarter cannot miss the change between testing its
    // condition and going to sleep. It is joined before api_ is reset, as it may be replacing api_
    // itself.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (restarter_.joinable()) restarter_.join();
  // The connections end before the replies, the publication and the repository they use.
  api_.reset();
}

uint16_t Server::publicPort() const { return public_server_ ? public_server_->port() : 0; }

std::filesystem::path Server::armouredKey() const {
  return publication_ ? publication_->armouredKey() : std::filesystem::path();
}

void Server::setOverride(Override override) {
  const std::lock_guard lock(mutex_);
  override_ = std::move(override);
}

std::vector<testsupport::RecordedRequest> Server::requests() const {
  std::vector<testsupport::RecordedRequest> requests;
  {
    const std::lock_guard lock(mutex_);
    requests = recorded_;
  }
  // An upload's body is kept once, by the form reader that took it.
  for (testsupport::RecordedRequest& request : requests) {
    if (const auto* form = dynamic_cast<const FormReader*>(request.body_sink.get())) {
      request.body = form->body();
    }
  }
  return requests;
}

int Server::connections() const {
  const std::lock_guard lock(mutex_);
  return api_ ? api_->connections() : 0;
}

void Server::listen() {
  // Multipart bodies go to disk as they arrive, each into a spool directory of its own.
  const auto spool =
      [this](const testsupport::RecordedRequest& head) -> std::shared_ptr<testsupport::BodySink> {
    const std::string content_type = head.header("Content-Type").value_or("");
    if (!testsupport::lowerCased(content_type).starts_with("multipart/form-data")) return nullptr;
    // The counter gives each body its own directory, incoming/1 for the first, even when several
    // connections upload at once.
    return std::make_shared<FormReader>(
        content_type, std::filesystem::path(options_.dir) / "incoming" / std::to_string(++bodies_),
        setup_.record);
  };
  api_ = std::make_unique<testsupport::TestServer>(testsupport::TestServer::Options{
      .protocol = setup_.protocol,
      .port = port_,
      .pki = setup_.pki,
      .record = setup_.record,
      .body_sinks = spool,
  });
  api_->setScript(
      [this](const testsupport::RecordedRequest& request, int) { return replyTo(request); });
}

testsupport::Reply Server::replyTo(const testsupport::RecordedRequest& request) {
  const long number = ++requests_;
  Override override;
  {
    const std::lock_guard lock(mutex_);
    // Copied, so that the override runs without the lock and setOverride may be called meanwhile.
    override = override_;
    if (setup_.record) {
      recorded_.push_back(request);
    }
  }
  const Real real = [this, &request, number] {
    return replies_->reply(request, static_cast<int>(number - 1));
  };
  // With restart_after at 3, requests 1 to 3 are answered, 4 does its work but is closed
  // unanswered, and later ones are closed without any work until back_ is set.
  if (options_.restart_after && number > *options_.restart_after && !back_) {
    // The request that the server was working on when it went away has done its work.
    if (number == *options_.restart_after + 1) real();
    {
      const std::lock_guard lock(mutex_);
      gone_ = true;
    }
    changed_.notify_all();
    return testsupport::Reply{.misbehave = testsupport::Reply::Misbehave::CloseBeforeAnswer};
  }
  // An override that calls real and then returns none has the work done a second time by the next
  // line.
  std::optional<testsupport::Reply> reply = override ? override(request, real) : std::nullopt;
  if (!reply) reply = real();
  setup_.log(logLine(request, *reply));
  return *std::move(reply);
}

void Server::restartOnce() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return gone_ || stopping_; });
  if (stopping_) return;
  // The log function runs here with mutex_ held, so it must not call requests(), connections() or
  // setOverride(), which would wait for the same lock.
  setup_.log("going away after " + std::to_string(*options_.restart_after) + " requests");
  // Moved out under the lock, so that connections() finds no listener and gives 0 while the server
  // is away.
  std::unique_ptr<testsupport::TestServer> gone = std::move(api_);
  // Unlocked: the connections that the server joins may be waiting for the lock.
  lock.unlock();
  gone.reset();
  lock.lock();
  // Waits out the second, or returns at once when the destructor sets stopping_, leaving no
  // listener.
  if (changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
  // Back before the first request on the new listener, which would be closed unanswered else.
  back_ = true;
  // Runs with the lock held, because connections() reads api_ from other threads.
  listen();
  setup_.log(api_->error().empty() ? "listening again on https://localhost:" + std::to_string(port_)
                                   : "cannot listen again: " + api_->error());
}

}  // namespace standin
