#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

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
  testsupport::TestServer server(
      {.port = options.port, .pki = &pki, .record = false, .body_sinks = spool});
  if (!server.error().empty()) return fail(server.error());
  server.setScript([&replies](const testsupport::RecordedRequest& request, int index) {
    testsupport::Reply reply = replies.reply(request, index);
    printLine(standin::logLine(request, reply));
    return reply;
  });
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
