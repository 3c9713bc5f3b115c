#pragma once

#include <string>
#include <vector>

#include "e2e/run_fixture.h"

namespace standin_test {

// What runs started at once did: the NAME_VERSION_ARCH of each run's package and its result, in
// the same order.
struct RunsAtOnce {
  std::vector<std::string> refs;
  std::vector<e2e::ProcessResult> results;
};

// Starts `count` runs of `program` at once with `env`, each publishing a package of its own,
// PREFIXI_1.0_amd64 (I from 0; not a Debian archive: the stand-in takes the name from the file
// name), and waits for all of them.
RunsAtOnce publishAtOnce(int count, const e2e::Env& env, const std::string& prefix,
                         e2e::Program program = e2e::Program::Normal);

}  // namespace standin_test
