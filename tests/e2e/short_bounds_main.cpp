// The program with bounds of a second on the response head and on a stalled transfer, so that
// the end-to-end tests see each bound end a run without waiting minutes.
#include <unistd.h>

#include <chrono>

#include "app/env.h"
#include "app/report.h"
#include "app/run.h"

int main() {
  using namespace std::chrono_literals;
  return debpublish::report(
      debpublish::run(debpublish::processEnv(), {.bounds = {.response_head = 1s, .stall = 1s}}),
      ::isatty(STDOUT_FILENO) == 1);
}
