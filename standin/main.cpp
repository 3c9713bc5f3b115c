/*
 * Runs the server as a command: it reads the options, creates the directory, generates the
 * certificates there, starts the server and then sleeps until a stop signal. Wrong options end it
 * with status 2 and a failed start with 1, each with a message on stderr.
 */
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "https_server/pki.h"
#include "options.h"
#include "server.h"

namespace {

// Also serves as the server's log, so the mutex keeps lines from different threads whole, and the
// flush shows each line at once even when stdout is a pipe.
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
  // Looked at before the error, so help wins with status 0 if both are set.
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
  // Writing to a connection that the client has closed then fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);

  std::error_code error;
  const std::filesystem::path dir = std::filesystem::absolute(options.dir, error);
  std::filesystem::create_directories(dir, error);
  if (error) return fail("cannot create " + options.dir + ": " + error.message());
  options.dir = dir.string();
  const testsupport::Pki pki = testsupport::Pki::generateIn(options.dir);
  if (!pki.error.empty()) return fail(pki.error);

  // Declared after `options` and `pki`, so it is destroyed before them.
  const standin::Server server(options, {.pki = &pki, .log = printLine});
  if (!server.error().empty()) return fail(server.error());
  printLine("listening on https://localhost:" + std::to_string(server.port()));
  printLine("CA certificate: " + pki.ca_file);
  printLine("public tree on http://127.0.0.1:" + std::to_string(server.publicPort()) + "/" +
            options.folder);
  printLine("signing key: " + server.armouredKey().string());

  int taken = 0;
  sigwait(&stop_signals, &taken);
  printLine(std::string("stopping on ") + (taken == SIGINT ? "SIGINT" : "SIGTERM"));
  return 0;
}
