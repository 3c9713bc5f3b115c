/*
 * Runs the program under test as a child process and collects its output and its exit status or
 * signal. A publish completes the environment, draws secrets, notes how many requests the live
 * servers have seen, runs the child and then turns each fault found by the run check into a test
 * failure. The same process runner serves other commands, such as the one that builds the test
 * package. Pipes or pseudo-terminals carry the output, and one poll loop reads both streams so
 * that neither fills up and blocks the child.
 */
#include "e2e/run_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "e2e/run_check.h"
#include "https_server/pki.h"
#include "util/fd.h"

namespace e2e {
namespace {

constexpr auto kProcessBound = std::chrono::seconds(60);

using debpublish::Fd;

struct Pipe {
  Fd read;
  Fd write;
};

Pipe makePipe() {
  // O_CLOEXEC keeps these descriptors out of the executed program; the copies that dup2 puts on 1
  // and 2 do not inherit the flag.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {Fd(fds[0]), Fd(fds[1])};
}

std::string binaryPath(Program program) {
  // This path is fixed at build time, while the other two come from the environment of the tests.
  if (program == Program::ShortWaits) return DEB_PUBLISH_SHORT_WAITS_BIN;
  const char* variable =
      program == Program::Normal ? "DEB_PUBLISH_BIN" : "DEB_PUBLISH_SHORT_BOUNDS_BIN";
  const char* path = std::getenv(variable);
  if (path == nullptr) throw std::runtime_error(std::string(variable) + " is not set");
  return path;
}

// A copy of the program that any user can run, wherever the build tree lies.
std::string sharedBinaryPath(Program program) {
  // Static, so the copies last until the test process ends and each program is copied once.
  static const TempDir dir;
  static std::map<Program, std::string> copies;
  auto [found, added] = copies.try_emplace(program);
  if (!added) return found->second;
  namespace fs = std::filesystem;
  const fs::path copy = dir.path() / fs::path(binaryPath(program)).filename();
  fs::copy_file(binaryPath(program), copy);
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  // Without these bits on the directory too, another user could not reach the copy inside it.
  fs::permissions(dir.path(), readable);
  fs::permissions(copy, readable);
  found->second = copy.string();
  return found->second;
}

}  // namespace

// A pseudo-terminal: its master end to read, the name of the end a child opens.
struct Terminal {
  Fd master;
  std::string name;
};

Terminal makeTerminal(unsigned short columns) {
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.isOpen() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
  // With 0 columns the terminal keeps the size it was created with.
  if (columns > 0 && ioctl(master.get(), TIOCSWINSZ, &size) != 0) {
    throw std::runtime_error("cannot set the terminal's size");
  }
  // ptsname returns a static buffer that the next call may overwrite, so the name is copied at
  // once.
  std::string name = ptsname(master.get());
  return {std::move(master), std::move(name)};
}

// The child gets exactly `env`, nothing inherited, and argv[0] must be a path because execve does
// not search PATH. The call returns once both outputs have ended and the child is reaped; a child
// still running at the deadline is killed.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         const Env& env, const ProcessSetup& setup) {
  Pipe out;
  Pipe err;
  Terminal out_terminal;
  Terminal err_terminal;
  // Either the terminal's master end or a pipe is read.
  const auto makeOutput = [&setup](bool on_terminal, Pipe& pipe, Terminal& terminal) {
    if (on_terminal) {
      terminal = makeTerminal(setup.terminal_columns);
      pipe.read = std::move(terminal.master);
    } else {
      pipe = makePipe();
    }
  };
  makeOutput(setup.stdout_on_terminal, out, out_terminal);
  // With the read end closed before the fork, a write to the pipe finds no reader and fails.
  if (setup.output != Output::Collected) out.read.reset();
  makeOutput(setup.stderr_on_terminal, err, err_terminal);
  std::vector<std::string> env_lines;
  for (const auto& [name, value] : env) env_lines.push_back(name + "=" + value);
  // Pointers are taken only after env_lines is complete, since growing the vector could move the
  // strings. All this happens before the fork because the child may not allocate.
  std::vector<char*> env_ptrs;
  for (std::string& line : env_lines) env_ptrs.push_back(line.data());
  env_ptrs.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& arg : args) arg_ptrs.push_back(arg.data());
  arg_ptrs.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    const int null_in = open("/dev/null", O_RDONLY);
    // Only the child opens this end of the terminal, so reading the master ends when the child is
    // gone.
    const int out_fd = setup.stdout_on_terminal ? open(out_terminal.name.c_str(), O_RDWR | O_NOCTTY)
                                                : out.write.get();
    const int err_fd = setup.stderr_on_terminal ? open(err_terminal.name.c_str(), O_RDWR | O_NOCTTY)
                                                : err.write.get();
    // EBADF is fine here: descriptor 1 was closed already.
    const bool out_set =
        setup.output == Output::Closed ? close(1) == 0 || errno == EBADF : dup2(out_fd, 1) >= 0;
    if (null_in < 0 || out_fd < 0 || err_fd < 0 || dup2(null_in, 0) < 0 || !out_set ||
        dup2(err_fd, 2) < 0 || chdir(cwd.c_str()) != 0) {
      // _exit skips the exit handlers and stream buffers copied from the test process.
      _exit(127);
    }
    const rlimit limit{.rlim_cur = setup.address_space, .rlim_max = setup.address_space};
    // Set last, so that the limit, which survives execve, binds the program rather than this
    // setup.
    if (setup.address_space != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    _exit(127);
  }
  // If the parent kept its write ends, the pipes would never report their end and the loop would
  // not finish.
  out.write.reset();
  err.write.reset();

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + kProcessBound;
  std::string* sinks[] = {&result.out, &result.err};
  Fd* sources[] = {&out.read, &err.read};
  bool killed = false;
  bool interrupted = false;
  while (out.read.get() >= 0 || err.read.get() >= 0) {
    // Searches all of standard error so far, so the text may arrive in pieces; the signal is sent
    // once.
    if (!setup.interrupt_when.empty() && !interrupted &&
        result.err.find(setup.interrupt_when) != std::string::npos) {
      if (setup.stop_output_first) {
        // The process holds the terminal open, which keeps it stopped once this end closes.
        const Fd terminal(open(err_terminal.name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!terminal.isOpen() || tcflow(terminal.get(), TCOOFF) != 0) {
          throw std::runtime_error("cannot stop the terminal's output");
        }
      }
      kill(pid, setup.interrupt_signal);
      interrupted = true;
    }
    // poll ignores a negative descriptor, so a finished stream needs no special case.
    pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    // At least 100 ms: past the deadline `left` is negative, which poll would take as no timeout
    // at all. With -500 left it waits 100.
    if (poll(fds, 2, static_cast<int>(std::max<long>(left.count(), 100))) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // A pipe ends with 0, a terminal's master with an error once the other end is closed; both
      // finish the stream.
      if (n <= 0) {
        sources[i]->reset();
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string builtPackage(const PackageControl& control) {
  const TempDir build;
  const auto root = build.path() / "package";
  const auto doc = root / "usr/share/doc" / control.name;
  std::filesystem::create_directories(root / "DEBIAN");
  std::filesystem::create_directories(doc);
  writeFile(root / "DEBIAN/control",
            "Package: " + control.name + "\nVersion: " + control.version +
                "\nArchitecture: " + control.architecture +
                "\nMaintainer: Test <test@example.org>\nDescription: test package\n");
  writeFile(doc / "README", control.name + "\n");
  const auto deb = build.path() / "package.deb";
  // PATH is passed because the child inherits none and dpkg-deb starts other tools such as tar.
  const ProcessResult built = runProcess(
      {"/usr/bin/dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root.string(), deb.string()},
      build.path(), {{"PATH", "/usr/bin:/bin"}});
  if (built.exit_status != 0) throw std::runtime_error("dpkg-deb failed: " + built.err);
  std::ifstream file(deb, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

const std::string& packageBytes() {
  static const std::string bytes = builtPackage({});
  return bytes;
}

PublishRun::PublishRun(Program program) : program_(program) {
  // Any user may list the directory, so that a run as an unprivileged user finds its package.
  namespace fs = std::filesystem;
  fs::permissions(dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

void PublishRun::addPackage(const std::string& name) const {
  writeFile(dir() / name, packageBytes());
}

ProcessResult PublishRun::publish(const Env& env, const Options& options) const {
  Env full = env;
  // emplace leaves an existing entry alone, so a value set by the test wins over each default
  // here.
  full.emplace("SSL_CERT_FILE", testsupport::Pki::instance().ca_file);
  // The two settings that a run needs, so that tests of other things need not set them.
  full.emplace("PLUGIN_REPO", "main");
  full.emplace("PLUGIN_DISTRO", "stable");
  // A sanitized build of the program reports by the same options as the tests.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name); value != nullptr) full.emplace(name, value);
  }
  const DrawnSecrets secrets = drawSecrets(full);
  // Root reads a mode-000 file anyway, so it drops to an unprivileged user; only root may, and
  // anyone else meets the permission error as it is.
  const bool drop = options.unprivileged && geteuid() == 0;
  // setpriv replaces itself with the program, so the process id stays the same and an interrupt
  // still reaches it.
  std::vector<std::string> argv =
      drop ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups", sharedBinaryPath(program_)}
           : std::vector<std::string>{binaryPath(program_)};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  const Traffic traffic;
  ProcessResult result = runProcess(argv, dir(), full,
                                    {.address_space = address_space_,
                                     .stderr_on_terminal = options.stderr_on_terminal,
                                     .stdout_on_terminal = options.stdout_on_terminal,
                                     .terminal_columns = options.terminal_columns,
                                     .output = options.output,
                                     .interrupt_when = options.interrupt_when,
                                     .interrupt_signal = options.interrupt_signal,
                                     .stop_output_first = options.stop_output_first});
  // ADD_FAILURE does not end the test, so the caller still gets the result and can check it.
  for (const std::string& fault : runFaults(full, secrets, result, traffic.since())) {
    ADD_FAILURE() << fault;
  }
  return result;
}

Env serverEnv(const testsupport::TestServer& server, Env extra) {
  // A PLUGIN_APT_URL already in `extra` is kept.
  extra.emplace("PLUGIN_APT_URL", "https://localhost:" + std::to_string(server.port()));
  return extra;
}

}  // namespace e2e

namespace e2e {

std::vector<std::string> PublishTest::requestLines() const {
  std::vector<std::string> lines;
  for (const testsupport::RecordedRequest& request : server_.requests()) {
    lines.push_back(request.method + " " + request.target);
  }
  return lines;
}

std::string protocolName(const ::testing::TestParamInfo<testsupport::Protocol>& param) {
  switch (param.param) {
    case testsupport::Protocol::Http1:
      return "Http1";
    case testsupport::Protocol::Http2:
      return "Http2";
    // Without a default label, the compiler can warn when a protocol is added but not named here.
    case testsupport::Protocol::Both:
      break;
  }
  return "Both";
}

std::vector<std::string> fieldNames(const testsupport::RecordedRequest& request) {
  std::vector<std::string> names;
  for (const testsupport::Header& header : request.headers) {
    std::string name = header.name;
    // tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(name);
  }
  // Sorted for comparison regardless of sending order; repeated fields stay repeated.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace e2e
