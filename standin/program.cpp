#include "program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "https_server/fd.h"

namespace standin {
namespace {

using testsupport::Fd;

// Both ends of a new pipe, closed on exec; false when it could not be made.
bool makePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

// Writes `input` to `to` and reads `out` and `err` to their ends, all at once, so that a program
// that writes before it has read all of its input does not wait for ever.
void exchange(Fd to, std::string_view input, Fd from_out, Fd from_err, ProgramRun& run) {
  if (input.empty() || ::fcntl(to.get(), F_SETFL, O_NONBLOCK) != 0) to.reset();
  std::string* sinks[] = {&run.out, &run.err};
  while (to.isOpen() || from_out.isOpen() || from_err.isOpen()) {
    pollfd watched[] = {
        {to.get(), POLLOUT, 0}, {from_out.get(), POLLIN, 0}, {from_err.get(), POLLIN, 0}};
    if (::poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) {
      const ssize_t sent = ::write(to.get(), input.data(), input.size());
      if (sent > 0) input.remove_prefix(static_cast<size_t>(sent));
      if ((sent < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) to.reset();
    }
    Fd* readers[] = {&from_out, &from_err};
    for (int at = 0; at < 2; ++at) {
      if (watched[at + 1].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(readers[at]->get(), buffer, sizeof buffer);
      if (n > 0) {
        sinks[at]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        readers[at]->reset();
      }
    }
  }
}

}  // namespace

ProgramRun runProgram(std::vector<std::string> argv, std::string_view input) {
  ProgramRun run;
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!makePipe(in_read, in_write) || !makePipe(out_read, out_write) ||
      !makePipe(err_read, err_write)) {
    run.err = "cannot make a pipe";
    return run;
  }
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.err = "cannot fork";
    return run;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (::dup2(in_read.get(), 0) < 0 || ::dup2(out_write.get(), 1) < 0 ||
        ::dup2(err_write.get(), 2) < 0) {
      ::_exit(127);
    }
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  in_read.reset();
  out_write.reset();
  err_write.reset();
  // The stand-in ignores SIGPIPE: a program that ends before it has read all of its input makes
  // the write fail with EPIPE, which ends the writing.
  exchange(std::move(in_write), input, std::move(out_read), std::move(err_read), run);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

}  // namespace standin
