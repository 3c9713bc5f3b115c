#include "standin/standin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "standin/program.h"

extern char** environ;

namespace standin_test {

using testsupport::Fd;

std::string standinBinary() {
  const char* path = std::getenv("DEB_PUBLISH_STANDIN_BIN");
  if (path == nullptr) throw std::runtime_error("DEB_PUBLISH_STANDIN_BIN is not set");
  return path;
}

StandinProcess::StandinProcess(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  // The stand-in writes a line for each request and blocks once the pipe is full: room for the
  // lines of many runs at once, read only when it stops.
  fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  out_ = Fd(out[0]);
  err_ = Fd(err[0]);
  const Fd out_write(out[1]), err_write(err[1]);
  std::vector<std::string> argv = {standinBinary(), "--dir", dir().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  const int spawned = posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);

  // "listening on https://localhost:PORT", "CA certificate: FILE",
  // "public tree on http://127.0.0.1:PORT/FOLDER" and "signing key: FILE".
  const std::string kPrefixes[] = {"listening on https://localhost:", "CA certificate: ",
                                   "public tree on http://127.0.0.1:", "signing key: "};
  for (const std::string& prefix : kPrefixes) {
    start_lines_.push_back(readLine(std::chrono::seconds(30)));
    if (!start_lines_.back().starts_with(prefix)) {
      throw std::runtime_error("the stand-in did not start: " + start_lines_.back() +
                               stop(SIGKILL).err);
    }
  }
  port_ = static_cast<uint16_t>(std::stoi(start_lines_[0].substr(kPrefixes[0].size())));
  public_port_ = static_cast<uint16_t>(std::stoi(start_lines_[2].substr(kPrefixes[2].size())));
}

StandinProcess::~StandinProcess() {
  if (pid_ <= 0) return;
  stop(SIGKILL);
  // Killed, the stand-in could not end the gpg-agent of its signing key, which would outlive the
  // test.
  standin::runProgram(
      {"gpgconf", "--homedir", (server_dir_ / "gnupg").string(), "--kill", "gpg-agent"});
}

std::string StandinProcess::url(std::string_view path) const {
  return "https://localhost:" + std::to_string(port_) + std::string(path);
}

std::string StandinProcess::publicUrl(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(public_port_) + std::string(path);
}

e2e::Env StandinProcess::env(e2e::Env extra) const {
  extra.emplace("PLUGIN_APT_URL", url(""));
  extra.emplace("SSL_CERT_FILE", caFile());
  return extra;
}

std::string StandinProcess::readLine(std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (size_t end; (end = pending_.find('\n')) == std::string::npos;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watched{out_.get(), POLLIN, 0};
    if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(out_.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    pending_.append(buffer, static_cast<size_t>(n));
  }
  const size_t end = pending_.find('\n');
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end == std::string::npos ? end : end + 1);
  return line;
}

StandinProcess::Stopped StandinProcess::stop(int signal) {
  Stopped stopped;
  if (pid_ <= 0) return stopped;
  kill(pid_, signal);
  for (std::string line; !(line = readLine(std::chrono::seconds(30))).empty();) {
    stopped.lines.push_back(line);
  }
  char buffer[4096];
  for (ssize_t n; (n = read(err_.get(), buffer, sizeof buffer)) > 0;) {
    stopped.err.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) stopped.exit_status = WEXITSTATUS(status);
  return stopped;
}

}  // namespace standin_test
