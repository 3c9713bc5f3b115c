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

// How a run ended, every secret of the run hidden.
struct RunOutcome {
  Error error{};       // the first error; empty when every request succeeded
  std::string plan{};  // what a dry run found that a run would send; empty for any other run
};

// One publishing run in the working directory: reads the settings from `env` (failing first on
// a required one left empty), chooses the package or, with PLUGIN_PACKAGES, the packages
// (choosePackages), then uploads them, adds them to the repository and updates the publication,
// each only after the one before succeeded; with PLUGIN_VERIFY set to "true", it then checks the
// outcome and repairs it (publishRounds). After a publication a person watching sees a line that
// stays (RunProgress::published). With PLUGIN_DRY_RUN set to "true" it makes read requests alone
// and gives their plan (dryRun).
RunOutcome run(const EnvLookup& env, const RunOptions& options = {});

}  // namespace debpublish
