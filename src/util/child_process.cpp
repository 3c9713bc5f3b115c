#include "util/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "util/fd.h"

namespace debpublish {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The kernel's bound for "no bound".
rlim_t addressBound(std::uint64_t bytes) {
  return bytes == 0 ? RLIM_INFINITY : static_cast<rlim_t>(bytes);
}

// What the child does between fork and exec: only calls that are safe there. Reports the cause
// of a failure on `report` and ends.
[[noreturn]] void startChild(const char* program, char* const* argv, char* const* envp,
                             const char* dir, int input, int output, int report,
                             rlim_t address_space) {
  const rlimit bound{address_space, address_space};
  if (::setpgid(0, 0) != 0 || ::setrlimit(RLIMIT_AS, &bound) != 0 || ::chdir(dir) != 0 ||
      ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
  }
  ::execve(program, argv, envp);
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// Reaps the child `pid`; its wait status.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

Result<PrivateDirectory> PrivateDirectory::make(std::string_view purpose) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/deb-publish-" + std::string(purpose) + ".XXXXXX";
  // mkdtemp makes the directory with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Failure{"cannot make a directory for " + std::string(purpose) + ": " +
                   systemCause(errno)};
  }
  return PrivateDirectory(std::move(pattern));
}

PrivateDirectory::~PrivateDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)) {
  other.path_.clear();
}

Error PrivateDirectory::write(std::string_view name, std::string_view bytes) const {
  const std::string path = file(name);
  const Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.isOpen()) return "cannot write " + path + ": " + systemCause(errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(out.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return "cannot write " + path + ": " + systemCause(errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Error PrivateDirectory::makeDirectory(std::string_view name) const {
  const std::string path = file(name);
  if (::mkdir(path.c_str(), 0700) != 0) return "cannot make " + path + ": " + systemCause(errno);
  return {};
}

std::optional<std::string> programOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', pos), dirs.size());
    const std::string_view dir = dirs.substr(pos, end - pos);
    pos = end + 1;
    const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Result<ChildRun> runChild(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& dir,
                          const ChildBounds& bounds) {
  const std::string cannot = "cannot run " + program + ": ";
  // Everything the child needs is made before the fork.
  std::vector<std::string> strings = {program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& arg : strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = env;
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const Fd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  std::array<int, 2> output_ends{-1, -1};
  std::array<int, 2> report_ends{-1, -1};
  if (!input.isOpen() || ::pipe2(output_ends.data(), O_CLOEXEC) != 0) {
    return Failure{cannot + systemCause(errno)};
  }
  Fd output_read(output_ends[0]);
  Fd output_write(output_ends[1]);
  if (::pipe2(report_ends.data(), O_CLOEXEC) != 0) return Failure{cannot + systemCause(errno)};
  Fd report_read(report_ends[0]);
  Fd report_write(report_ends[1]);

  const steady_clock::time_point deadline = steady_clock::now() + bounds.wall;
  const pid_t pid = ::fork();
  if (pid < 0) return Failure{cannot + systemCause(errno)};
  if (pid == 0) {
    startChild(program.c_str(), argv.data(), envp.data(), dir.c_str(), input.get(),
               output_write.get(), report_write.get(), addressBound(bounds.address_space));
  }
  // Set from this side too, so that the group exists before it may be killed.
  ::setpgid(pid, pid);
  output_write.reset();
  report_write.reset();
  int start_error = 0;
  ssize_t reported = 0;
  while ((reported = ::read(report_read.get(), &start_error, sizeof start_error)) < 0 &&
         errno == EINTR) {
  }
  if (reported == sizeof start_error) {
    reap(pid);
    return Failure{cannot + systemCause(start_error)};
  }

  ChildRun run;
  std::string tail;
  bool timed_out = false;
  std::array<char, 16384> buffer{};
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd watched{output_read.get(), POLLIN, 0};
    const int ready =
        ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t count = ::read(output_read.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    // The first half of the bound from the start, the rest from the end on.
    std::string_view piece(buffer.data(), static_cast<std::size_t>(count));
    const std::size_t head = bounds.kept_bytes / 2;
    const std::size_t room = head - std::min(head, run.output.size());
    run.output.append(piece.substr(0, room));
    piece.remove_prefix(std::min(room, piece.size()));
    tail.append(piece);
    if (const std::size_t most = bounds.kept_bytes - head; tail.size() > most) {
      tail.erase(0, tail.size() - most);
    }
  }
  run.output += tail;
  // The output has ended: the child has closed it, or exits now; it still has until the deadline.
  int status = 0;
  while (!timed_out) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) break;
    if (steady_clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  // Whatever the child left running in its group goes with it.
  ::kill(-pid, SIGKILL);
  if (timed_out) {
    reap(pid);
    run.end = ChildRun::End::TimedOut;
    return run;
  }
  if (WIFSIGNALED(status)) {
    run.end = ChildRun::End::Signalled;
    run.code = WTERMSIG(status);
  } else {
    run.code = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace debpublish
