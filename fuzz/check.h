#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Stops the run, so that libFuzzer keeps the input, when a property does not hold.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

}  // namespace fuzz
