#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_fixture.h"
#include "https_server/fd.h"
#include "temp_dir.h"

namespace standin_test {

// The built deb-publish-standin, running with `--dir` a directory in a fresh temporary one and the
// given arguments, and ready once the constructor returned; stopped at the end of the test.
class StandinProcess {
 public:
  explicit StandinProcess(const std::vector<std::string>& args = {});
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;
  ~StandinProcess();  // SIGKILL when it still runs, and the end of its gpg-agent

  uint16_t port() const { return port_; }
  // The four lines that it printed at start.
  const std::vector<std::string>& startLines() const { return start_lines_; }
  // The port of the published tree over plain HTTP.
  uint16_t publicPort() const { return public_port_; }
  // The directory given with --dir.
  const std::filesystem::path& dir() const { return server_dir_; }
  std::string caFile() const { return (dir() / "ca.pem").string(); }
  // "https://localhost:PORT" followed by `path`.
  std::string url(std::string_view path) const;
  // "http://127.0.0.1:PUBLIC-PORT" followed by `path`.
  std::string publicUrl(std::string_view path) const;
  // The settings that point deb-publish at the stand-in and make it trust its CA, plus `extra`.
  e2e::Env env(e2e::Env extra = {}) const;

  struct Stopped {
    int exit_status = -1;            // -1 when it did not exit normally
    std::vector<std::string> lines;  // of standard output after the four start lines
    std::string err;
  };
  // Sends `signal` and waits for the process to end.
  Stopped stop(int signal);

 private:
  // The next line of standard output, or "" at its end; gives up after `bound`.
  std::string readLine(std::chrono::seconds bound);

  TempDir temp_;
  const std::filesystem::path server_dir_ = temp_.path() / "server";
  pid_t pid_ = -1;
  testsupport::Fd out_, err_;
  std::string pending_;  // read but not yet taken as a line
  uint16_t port_ = 0;
  uint16_t public_port_ = 0;
  std::vector<std::string> start_lines_;
};

// The path of the built stand-in, from DEB_PUBLISH_STANDIN_BIN.
std::string standinBinary();

}  // namespace standin_test
