#include <cstdio>

#include "app/command_line.h"
#include "app/env.h"
#include "app/run.h"

// Runs one publication. On failure the error text alone goes to standard
// output, with no line break, and the exit status is 1. Arguments are only
// --help and --version, which publish nothing.
int main(int argc, char** argv) {
  if (argc > 1) return debpublish::replyToArguments(argc, argv);
  const debpublish::Error error = debpublish::run(debpublish::processEnv());
  if (error.empty()) return 0;
  std::fwrite(error.data(), 1, error.size(), stdout);
  std::fflush(stdout);
  return 1;
}
