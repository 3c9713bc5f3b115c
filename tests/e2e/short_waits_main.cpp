// The program with the repair's time running twenty times faster: its waits are a twentieth as
// long, and the budget is measured on a clock that runs twenty times as fast, so that the
// end-to-end tests see many pipelines repair to the end within seconds. Faster still, the
// stand-in's own time for a publish, and a loaded machine's time for every request, would count
// for so much of the budget that sixteen runs at once could spend it before all had their turn.
#include <chrono>
#include <thread>
#include <utility>

#include "app/command_line.h"

namespace {
constexpr int kFaster = 20;
}  // namespace

int main(int argc, char** argv) {
  using std::chrono::steady_clock;
  const steady_clock::time_point started = steady_clock::now();
  debpublish::RunOptions options;
  options.repair_clock.wait = [](std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait / kFaster);
  };
  options.repair_clock.now = [started] {
    return started + std::chrono::duration_cast<steady_clock::duration>(
                         (steady_clock::now() - started) * kFaster);
  };
  return debpublish::runMain(argc, argv, std::move(options));
}
