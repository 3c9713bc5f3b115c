#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "files.h"
#include "https_server/test_server.h"
#include "temp_dir.h"

namespace e2e {

using Env = std::map<std::string, std::string>;

// What a finished process left behind.
struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  int signal = 0;        // the signal that ended it; 0 when it exited
  std::string out{};
  std::string err{};
};

// Where a process's standard output goes when it is no terminal: a pipe that is read to its end,
// a pipe whose reading end is closed before the process starts, or nowhere (the descriptor
// closed).
enum class Output { Collected, ReaderGone, Closed };

// How runProcess starts a process and treats it.
struct ProcessSetup {
  // Other than 0: the process's address space (RLIMIT_AS) is limited to that many bytes.
  std::size_t address_space = 0;
  // Standard error, standard output, goes to a pseudo-terminal of its own (which writes each
  // "\n" as "\r\n").
  bool stderr_on_terminal = false;
  bool stdout_on_terminal = false;
  // Other than 0: a terminal of either says that it is this many columns wide.
  unsigned short terminal_columns = 0;
  Output output = Output::Collected;
  // Not empty: the process gets SIGINT once its standard error holds this text.
  std::string interrupt_when{};
  int interrupt_signal = SIGINT;  // the signal that interrupt_when sends
  // With interrupt_when and standard error on a terminal: the terminal's output is stopped first
  // (as Ctrl-S stops it), so that a write to it waits for ever.
  bool stop_output_first = false;
};

// Runs `argv` in `cwd` with exactly the environment `env`, collecting both outputs. A process
// that runs for more than a minute is killed.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         const Env& env, const ProcessSetup& setup = {});

// Which build of the program a run starts: the program itself (DEB_PUBLISH_BIN), the same
// program with bounds of one second on the response head and on a stalled transfer
// (DEB_PUBLISH_SHORT_BOUNDS_BIN), or with the repair's waits and budget twenty times shorter
// (its path built into the tests).
enum class Program { Normal, ShortBounds, ShortWaits };

// The control fields of a small real Debian package.
struct PackageControl {
  std::string name = "hello";
  std::string version = "1.0-1";
  std::string architecture = "amd64";
};
// The bytes of a small real Debian package with `control`, built with dpkg-deb.
std::string builtPackage(const PackageControl& control);
// The bytes of the real package hello 1.0-1 amd64, built once per process.
const std::string& packageBytes();

using testsupport::writeFile;

// A working directory for one run, and the runs of the built program in it.
class PublishRun {
 public:
  explicit PublishRun(Program program = Program::Normal);

  struct Options {
    bool unprivileged = false;  // when the tests run as root, run as user and group 65534
    bool stderr_on_terminal = false;
    bool stdout_on_terminal = false;
    unsigned short terminal_columns = 0;  // as ProcessSetup has it
    std::vector<std::string> args{};
    Output output = Output::Collected;
    std::string interrupt_when{};    // as ProcessSetup has it
    int interrupt_signal = SIGINT;   // as ProcessSetup has it
    bool stop_output_first = false;  // as ProcessSetup has it
  };
  // Runs deb-publish with `options.args` in the directory with `env`, plus SSL_CERT_FILE naming
  // the test CA, PLUGIN_REPO "main", PLUGIN_DISTRO "stable", the sanitizer options of the tests'
  // own environment and drawSecrets(), unless `env` sets them. Every run passes through runFaults:
  // each fault it finds fails the test.
  ProcessResult publish(const Env& env, const Options& options) const;
  ProcessResult publish(const Env& env, bool unprivileged = false) const {
    return publish(env, Options{.unprivileged = unprivileged});
  }

  // Adds the real package under `name`.
  void addPackage(const std::string& name = "hello_1.0-1_amd64.deb") const;

  const std::filesystem::path& dir() const { return dir_.path(); }

  // Limits the address space of the runs that follow (0: no limit).
  void limitAddressSpace(std::size_t bytes) { address_space_ = bytes; }

 private:
  TempDir dir_;
  Program program_;
  std::size_t address_space_ = 0;
};

// Settings that point the program at a test server on localhost.
Env serverEnv(const testsupport::TestServer& server, Env extra = {});

}  // namespace e2e

namespace e2e {

// A test server, a working directory holding the real package, and runs of the program
// against that server.
class PublishTest : public ::testing::Test {
 protected:
  explicit PublishTest(testsupport::TestServer::Options options = {}) : server_(options) {
    run_.addPackage();
  }

  ProcessResult publish(Env extra = {}, bool unprivileged = false) const {
    return run_.publish(serverEnv(server_, std::move(extra)), unprivileged);
  }
  // The URL of a path on the test server, as error texts show it.
  std::string url(std::string_view path) const {
    return "https://localhost:" + std::to_string(server_.port()) + std::string(path);
  }
  // "METHOD TARGET" of each request the server received, in order.
  std::vector<std::string> requestLines() const;

  testsupport::TestServer server_;
  PublishRun run_;
};

// Names parameterized tests after the protocol they run over.
std::string protocolName(const ::testing::TestParamInfo<testsupport::Protocol>& param);

// The lower-cased names of a request's fields, pseudo-headers included, sorted.
std::vector<std::string> fieldNames(const testsupport::RecordedRequest& request);

}  // namespace e2e
