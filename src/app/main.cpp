#include "app/env.h"
#include "app/report.h"
#include "app/run.h"
#include "app/terminal_meter.h"

// Runs one publication and reports its outcome; a person at a terminal sees its progress.
int main() {
  const auto progress = debpublish::terminalProgress();
  return debpublish::report(
      debpublish::run(debpublish::processEnv(), {.progress = progress.get()}));
}
