#pragma once

#include <span>
#include <string>

namespace debpublish {

// What the program answers to command-line arguments, when it is given any: the texts for
// standard output and standard error and the exit status. It never publishes then.
struct ArgumentsAnswer {
  int exit_status = 0;
  std::string out;
  std::string err;
};

// "--help": the usage on standard output, status 0. "--version": the versions of the program,
// libcurl, OpenSSL and nghttp2, status 0. Anything else: the usage on standard error after a
// line naming the arguments, status 2. `args` are those after the program name, at least one.
ArgumentsAnswer answerArguments(std::span<const char* const> args);

// Writes answerArguments() to standard output and standard error and returns its exit status.
int replyToArguments(int argc, const char* const* argv);

}  // namespace debpublish
