#include <cstdio>

#include "app/env.h"
#include "app/run.h"

// Runs one publication. On failure the error text alone goes to standard
// output, with no line break, and the exit status is 1.
int main() {
  const debpublish::Error error = debpublish::run(debpublish::processEnv());
  if (error.empty()) return 0;
  std::fwrite(error.data(), 1, error.size(), stdout);
  std::fflush(stdout);
  return 1;
}
