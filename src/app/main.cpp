#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <span>

#include "app/command_line.h"
#include "app/env.h"
#include "app/report.h"
#include "app/run.h"
#include "app/terminal_meter.h"

namespace {

// A write to an output whose reader is gone fails with EPIPE instead of ending the process, and
// a standard descriptor that the parent left closed is opened on /dev/null, so that no file or
// socket of the run takes its number: the run then ends with its own status, whatever the outputs.
void keepOutputsHarmless() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
  }
}

}  // namespace

// Runs one publication and reports its outcome; a person at a terminal sees its progress.
// Arguments other than --dry-run and --debug (--help, --version) publish nothing.
int main(int argc, char** argv) {
  keepOutputsHarmless();
  const std::span<const char* const> args(argv + 1,
                                          static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  const auto switches = debpublish::runSwitches(args);
  if (!switches) return debpublish::replyToArguments(args);
  const auto progress = debpublish::terminalProgress();
  return debpublish::report(
      debpublish::run(debpublish::withSwitches(debpublish::processEnv(), *switches),
                      {.progress = progress.get()}),
      ::isatty(STDOUT_FILENO) == 1);
}
