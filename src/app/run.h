#pragma once

#include "app/env.h"
#include "app/progress.h"
#include "client/client_config.h"
#include "util/error.h"

namespace debpublish {

// What a run takes besides its environment.
struct RunOptions {
  ClientBounds bounds{};
  RunProgress* progress = nullptr;  // none for a pipeline
};

// One publishing run in the working directory: chooses the package, reads the settings from
// `env`, then uploads the package, adds it to the repository and updates the publication, each
// only after the one before succeeded. Returns the first error, with every secret of the run
// hidden, or the empty text when all three succeeded.
Error run(const EnvLookup& env, const RunOptions& options = {});

}  // namespace debpublish
