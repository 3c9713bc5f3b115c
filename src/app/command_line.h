#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/run.h"
#include "app/settings.h"

namespace debpublish {

// What the program answers to command-line arguments, when it is given any: the texts for
// standard output and standard error and the exit status. It never publishes then.
struct ArgumentsOutput {
  int exit_status = 0;
  std::string out;
  std::string err;
};

// The switches of a run that publishes.
struct RunSwitches {
  bool dry_run = false;  // --dry-run: as PLUGIN_DRY_RUN=true
  bool debug = false;    // --debug: as PLUGIN_DEBUG=true
  bool json = false;     // --json: as PLUGIN_JSON=true
};

// The switches that `args` (those after the program name) give when they ask for a run: none at
// all, or "--dry-run", "--debug" and "--json", each at most once, in any order. None for anything
// else.
std::optional<RunSwitches> runSwitches(std::span<const char* const> args);

// The environment of a run with `switches`: PLUGIN_DRY_RUN, PLUGIN_DEBUG and PLUGIN_JSON read
// "true" where a switch says so, every other variable as `env` gives it.
EnvLookup withSwitches(EnvLookup env, RunSwitches switches);

// For arguments that ask for no run (runSwitches gives none): "--help" or "-h": the usage on
// standard output, status 0. "--version": the versions of the program, libcurl, OpenSSL and
// nghttp2, status 0. Anything else: one line on standard error that names the first argument
// that is wrong and how, and where to look, status 2:
//   deb-publish: unknown argument "--dryrun"; try 'deb-publish --help'
//   deb-publish: --dry-run given twice; try 'deb-publish --help'
//   deb-publish: --version takes no other argument; try 'deb-publish --help'
// (the unknown argument through shownQuoted).
ArgumentsOutput argumentsOutput(std::span<const char* const> args);

// The program: makes its outputs harmless (a write to an output whose reader is gone fails with
// EPIPE instead of ending the process, and a standard descriptor left closed is opened on
// /dev/null). Arguments `argv` (of `argc`) that ask for no run get argumentsOutput() on standard
// output and standard error and its exit status. Otherwise it runs one publication with the
// switches they give, with the process's environment and `options` (a person at a terminal sees
// its progress), and reports on standard output: with PLUGIN_JSON the result document
// (resultDocument), else a dry run's plan as it is and on failure the error's text, alone, or
// followed by a line break when standard output is a terminal that a person reads. Whatever the
// report, it appends githubOutputs() to the file that GITHUB_OUTPUT names and stepSummary() to
// that of GITHUB_STEP_SUMMARY, where they are set, after the run's outcome is known (a file that
// cannot be written gets a line on standard error: `cannot append to GITHUB_OUTPUT "PATH": CAUSE`;
// one that is no regular file, opened without waiting, is not written: `... "PATH": not a regular
// file`). The exit status is then 0 on success and 1 on failure.
int runMain(int argc, char** argv, RunOptions options = {});

}  // namespace debpublish
