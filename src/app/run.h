#pragma once

#include <filesystem>
#include <functional>

#include "app/progress.h"
#include "app/repair_clock.h"
#include "app/run_log.h"
#include "app/run_outcome.h"
#include "app/settings.h"
#include "client/client_config.h"

namespace debpublish {

// What a run takes besides its environment.
struct RunOptions {
  // Where the package files are looked for and read from; empty: the working directory.
  std::filesystem::path dir{};
  // Changes the bounds of the run's requests that the settings give (a test program shortens
  // them); empty: the settings' bounds.
  std::function<void(ClientBounds&)> adjust_bounds{};
  RunProgress* progress = nullptr;  // none for a pipeline
  RepairClock repair_clock{};       // with PLUGIN_VERIFY: the time of the repair
  LogSink log{};                    // where the run's log goes; empty: standard error
};

// One publishing run in `options.dir` with the settings that `env` gives: it chooses the packages,
// uploads them, adds them to the repository and updates the publication, each only after the one
// before succeeded; with PLUGIN_VERIFY it checks and repairs as decideRepair says, and with
// PLUGIN_DRY_RUN it makes read requests alone and gives the plan of what a run would send. The
// README's "Error texts" and "Checking first (dry run)" sections and the tests hold the texts it
// fails and plans with. Whatever the end, the outcome holds what the run knew by then for its
// result (run_result.h).
RunOutcome run(const EnvLookup& env, const RunOptions& options = {});

}  // namespace debpublish
