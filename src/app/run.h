#pragma once

#include "app/env.h"
#include "util/error.h"

namespace debpublish {

// One publishing run in the working directory: chooses the package, reads the
// settings from `env`, then uploads the package, adds it to the repository and
// updates the publication, each only after the one before succeeded. Returns
// the first error unchanged, or the empty text when all three succeeded.
Error run(const EnvLookup& env);

}  // namespace debpublish
