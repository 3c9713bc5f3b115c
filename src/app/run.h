#pragma once

#include "app/env.h"
#include "app/progress.h"
#include "app/publish_rounds.h"
#include "app/run_log.h"
#include "client/client_config.h"
#include "util/error.h"

namespace debpublish {

// What a run takes besides its environment.
struct RunOptions {
  ClientBounds bounds{};
  RunProgress* progress = nullptr;  // none for a pipeline
  RepairWait repair{};              // with PLUGIN_VERIFY: the wait before a repeat
  LogSink log{};                    // where the run's log goes; empty: standard error
};

// One publishing run in the working directory: reads the settings from `env`, chooses the
// package or, with PLUGIN_PACKAGES, the packages (choosePackages), then uploads them, adds them to
// the repository and updates the publication, each only after the one before succeeded; with
// PLUGIN_VERIFY set to "true", it then checks the outcome and repairs it (publishRounds). Returns
// the first error, with every secret of the run hidden, or the empty text when every request
// succeeded.
Error run(const EnvLookup& env, const RunOptions& options = {});

}  // namespace debpublish
