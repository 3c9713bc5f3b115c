#include "app/progress.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "util/units.h"
#include "util/utf8.h"

namespace debpublish {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// How long the bytes sent may stand still before the meter says so in place of a rate and a time
// left that no longer hold.
constexpr auto kShownStalledAfter = std::chrono::seconds(3);

// The descriptor through which a signal handler clears the line of the meter that shows one; -1
// for none.
std::atomic<int> g_shown_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Clears the line only when the terminal takes the bytes at once, and never waits: a terminal
// whose output is blocked (its buffer full, or stopped with Ctrl-S) must not keep a signal from
// ending the process. The descriptor is one that never waits when the meter could open one
// (TerminalMeter::TerminalMeter); poll() tells whether the terminal takes bytes now, and when it
// takes none the line is left as it is.
extern "C" void clearAndEnd(int signal) {
  if (const int fd = g_shown_fd.load(); fd >= 0) {
    pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
    if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0) {
      [[maybe_unused]] const auto written = ::write(fd, kClearLine.data(), kClearLine.size());
    }
  }
  // SA_RESETHAND has restored the default action, which ends the process once this returns.
  ::raise(signal);
}

// The line cut to one character less than the terminal on `fd` is wide (a character for each
// UTF-8 sequence or stray byte), so that it never wraps: a wrapped line would leave a row behind at
// each redraw. A terminal that does not tell its width gets the line whole.
std::string fittedToTerminal(int fd, std::string line) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return line;
  std::size_t at = 0;
  for (std::size_t shown = 0; at < line.size() && shown + 1 < size.ws_col; ++shown) {
    at += std::max<std::size_t>(utf8SequenceLength(line, at), 1);
  }
  line.resize(at);
  return line;
}

// The terminal `fd` opened once more, with an open file description of its own on which writes
// never wait (O_NONBLOCK). Setting the flag on `fd` itself, or on a dup() of it, would set it on
// the description that the shell and every other process on the terminal share. None when `fd`
// is no terminal or cannot be opened again (no /proc).
Fd openWithoutWaiting(int fd) {
  if (::isatty(fd) != 1) return Fd();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return Fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

}  // namespace

TerminalMeter::TerminalMeter(int fd, std::function<Clock::time_point()> now)
    : fd_(fd), interrupt_fd_(openWithoutWaiting(fd)), now_(std::move(now)), made_(now_()) {}

TerminalMeter::~TerminalMeter() {
  if (shown_) g_shown_fd.store(-1);
}

void TerminalMeter::step(std::string_view what) {
  step_ = std::string(what);
  step_started_ = now_();
  last_drawn_.reset();
  sent_ = 0;
  advanced_ = step_started_;
  draw(step_ + " ...");
}

void TerminalMeter::uploaded(std::uint64_t sent, std::uint64_t total) {
  const Clock::time_point now = now_();
  if (sent != sent_) {
    sent_ = sent;
    advanced_ = now;
  }
  if (sent < total && last_drawn_ && now - *last_drawn_ < kRedrawEvery) return;
  last_drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - step_started_).count();
  std::string line = step_ + "  " + humanSize(static_cast<double>(sent)) + " of " +
                     humanSize(static_cast<double>(total));
  if (const auto still = now - advanced_; sent < total && still >= kShownStalledAfter) {
    line += "  no progress for " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(still).count()) + " s";
  } else if (seconds > 0 && sent > 0) {
    const double rate = static_cast<double>(sent) / seconds;
    const double left = static_cast<double>(total - sent) / rate;
    line += "  " + humanSize(rate) + "/s  " +
            std::to_string(static_cast<long long>(std::ceil(left))) + " s left";
  }
  draw(line);
}

void TerminalMeter::published(std::string_view what, int steps) {
  const double seconds = std::chrono::duration<double>(now_() - made_).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  write(std::string(kClearLine) + "published " + std::string(what) + ": " + std::to_string(steps) +
            (steps == 1 ? " request, " : " requests, ") + time + "\n",
        false);
}

void TerminalMeter::finish() {
  if (shown_) write(kClearLine, false);
}

void TerminalMeter::draw(const std::string& line) {
  write(std::string(kClearLine) + fittedToTerminal(fd_, line), true);
}

void TerminalMeter::write(std::string_view text, bool leaves_line) {
  // An interrupt learns of a line before it is drawn and forgets it only once it is gone: it may
  // clear a line twice, but never leaves one.
  if (leaves_line) g_shown_fd.store(interrupt_fd_.isOpen() ? interrupt_fd_.get() : fd_);
  [[maybe_unused]] const auto written = ::write(fd_, text.data(), text.size());
  if (!leaves_line) g_shown_fd.store(-1);
  shown_ = leaves_line;
}

void clearMeterOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = clearAndEnd;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::unique_ptr<RunProgress> terminalProgress() {
  if (::isatty(STDERR_FILENO) != 1) return nullptr;
  clearMeterOnInterrupt();
  return std::make_unique<TerminalMeter>(STDERR_FILENO);
}

}  // namespace debpublish
