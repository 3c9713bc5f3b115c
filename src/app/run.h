#pragma once

#include "app/env.h"
#include "app/verified_publish.h"
#include "client/client_config.h"
#include "util/error.h"

namespace debpublish {

// What a run takes besides its environment.
struct RunOptions {
  ClientBounds bounds{};
  UploadProgress upload_progress{};  // may be empty
  RepairWait repair{};               // with PLUGIN_VERIFY: the wait before a repeat
};

// One publishing run in the working directory: chooses the package, reads the settings from
// `env`, then uploads the package, adds it to the repository and updates the publication, each
// only after the one before succeeded; with PLUGIN_VERIFY set to "true", publishVerified makes
// them and checks the outcome. Returns the first error, with every secret of the run hidden, or
// the empty text when all three succeeded.
Error run(const EnvLookup& env, const RunOptions& options = {});

}  // namespace debpublish
