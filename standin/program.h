#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

// What a program run by runProgram did.
struct ProgramRun {
  int exit_status = -1;  // -1 when it could not start or did not exit normally
  std::string out, err;  // its standard output and standard error
};

// Runs `argv` (argv[0] looked up in PATH) without a shell, with `input` on its standard input,
// and waits for it to end.
ProgramRun runProgram(std::vector<std::string> argv, std::string_view input = {});

}  // namespace standin
