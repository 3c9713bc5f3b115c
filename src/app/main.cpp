#include <unistd.h>

#include <cstddef>
#include <span>

#include "app/command_line.h"
#include "app/env.h"
#include "app/report.h"
#include "app/run.h"
#include "app/terminal_meter.h"

// Runs one publication and reports its outcome; a person at a terminal sees its progress.
// Arguments other than --dry-run and --debug (--help, --version) publish nothing.
int main(int argc, char** argv) {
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
