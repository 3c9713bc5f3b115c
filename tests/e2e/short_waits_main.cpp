// The program with the repair's time running a hundred times faster: its waits are a hundredth
// as long, and the budget is measured on a clock that runs a hundred times as fast, so that the
// end-to-end tests see many pipelines repair to the end within seconds.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/env.h"
#include "app/report.h"
#include "app/run.h"

namespace {
constexpr int kFaster = 100;
}  // namespace

int main() {
  using std::chrono::steady_clock;
  const steady_clock::time_point started = steady_clock::now();
  debpublish::RunOptions options;
  options.repair.wait = [](std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait / kFaster);
  };
  options.repair.now = [started] {
    return started + std::chrono::duration_cast<steady_clock::duration>(
                         (steady_clock::now() - started) * kFaster);
  };
  return debpublish::report(debpublish::run(debpublish::processEnv(), options),
                            ::isatty(STDOUT_FILENO) == 1);
}
