#include "app/command_line.h"
#include "app/env.h"
#include "app/report.h"
#include "app/run.h"
#include "app/terminal_meter.h"

// Runs one publication and reports its outcome; a person at a terminal sees its progress.
// Arguments are only --help and --version, which publish nothing.
int main(int argc, char** argv) {
  if (argc > 1) return debpublish::replyToArguments(argc, argv);
  const auto progress = debpublish::terminalProgress();
  return debpublish::report(
      debpublish::run(debpublish::processEnv(), {.progress = progress.get()}));
}
