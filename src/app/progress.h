#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/fd.h"

namespace debpublish {

// Told what a run is doing, for a person watching it; a pipeline gets none.
class RunProgress {
 public:
  RunProgress() = default;
  virtual ~RunProgress() = default;
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;
  // A step of the run begins, one request unless the server redirects it: "Uploading
  // hello_1.0-1_amd64.deb", "Adding to main", ...
  virtual void step(std::string_view what) = 0;
  // `sent` of the upload's `total` bytes have gone out.
  virtual void uploaded(std::uint64_t sent, std::uint64_t total) = 0;
  // The run has published `what` ("hello_1.0-1_amd64.deb, hello-doc_1.0-1_all.deb to
  // s3:main:debian/stable") in `steps` steps; a line that says so stays.
  virtual void published(std::string_view what, int steps) = 0;
  // The run has ended; whatever was shown is taken away, but for the line of published().
  virtual void finish() = 0;
};

// Moves a terminal's cursor to the start of the line and clears the line: the meter's line goes,
// and whatever is written next takes its place.
inline constexpr std::string_view kClearLine = "\r\x1b[K";

// Shows a run's progress on one terminal line: the step, and during the upload the bytes sent of
// the total, the rate and the time left (once the bytes sent have stood still for 3 seconds,
// "no progress for 4 s" in place of the last two), redrawn at most ten times a second; finish()
// clears the line. After a publication the line gives way to one that stays:
// "published WHAT: 3 requests, 1.4 s" (a step for each request that the run made itself, its
// redirects not counted), the time counted from the meter's making.
class TerminalMeter : public RunProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes to `fd`; `now` tells the time (tests pass their own clock). When `fd` is a terminal,
  // opens it once more for an interrupt to clear the line through without waiting.
  explicit TerminalMeter(int fd, std::function<Clock::time_point()> now = Clock::now);
  ~TerminalMeter() override;
  // An interrupt may hold the meter's descriptors: a meter stays where it was made.
  TerminalMeter(const TerminalMeter&) = delete;
  TerminalMeter& operator=(const TerminalMeter&) = delete;
  TerminalMeter(TerminalMeter&&) = delete;
  TerminalMeter& operator=(TerminalMeter&&) = delete;

  void step(std::string_view what) override;
  void uploaded(std::uint64_t sent, std::uint64_t total) override;
  void published(std::string_view what, int steps) override;
  void finish() override;

 private:
  void draw(const std::string& line);
  // Writes `text` and tells an interrupt whether a line is left to clear.
  void write(std::string_view text, bool leaves_line);

  int fd_;
  Fd interrupt_fd_;  // `fd_`'s terminal, writes to which never wait; none when it is no terminal
  std::function<Clock::time_point()> now_;
  Clock::time_point made_;
  std::string step_;
  Clock::time_point step_started_{};
  std::optional<Clock::time_point> last_drawn_;
  std::uint64_t sent_ = 0;        // the bytes of the upload sent, as last told
  Clock::time_point advanced_{};  // when `sent_` last grew, or the step began
  bool shown_ = false;
};

// From this call on, SIGINT, SIGTERM and SIGHUP first clear the line of the meter that shows
// one, when its terminal takes the bytes at once (the handler never waits for it), then end the
// process as they would have without a handler.
void clearMeterOnInterrupt();

// A meter on standard error when that is a terminal, cleared on an interrupt
// (clearMeterOnInterrupt); none otherwise.
std::unique_ptr<RunProgress> terminalProgress();

}  // namespace debpublish
