/*
 * Draws the current step on one terminal line and overwrites it in place, adding amount, rate and
 * time left during an upload. step starts the clock that uploaded measures against, and finish
 * wipes the line if something was drawn.
 */
#include "app/terminal_meter.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace debpublish {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// The carriage return goes back to the first column and the escape sequence erases to the end of
// the line, so a shorter line leaves no remains.
constexpr std::string_view kClearLine = "\r\x1b[K";

}  // namespace

std::string humanSize(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // 1536 becomes "1.5 KiB". The last unit is never divided further.
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f %s", bytes, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

TerminalMeter::TerminalMeter(int fd, std::function<Clock::time_point()> now)
    : fd_(fd), now_(std::move(now)) {}

void TerminalMeter::step(std::string_view what) {
  step_ = std::string(what);
  step_started_ = now_();
  // Lets the first uploaded of the new step draw without waiting for the interval.
  last_drawn_.reset();
  draw(step_ + " ...");
}

void TerminalMeter::uploaded(std::uint64_t sent, std::uint64_t total) {
  const Clock::time_point now = now_();
  // The final report, with `sent` equal to `total`, skips the limit so that the line ends
  // complete.
  if (sent < total && last_drawn_ && now - *last_drawn_ < kRedrawEvery) return;
  last_drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - step_started_).count();
  std::string line = step_ + "  " + humanSize(static_cast<double>(sent)) + " of " +
                     humanSize(static_cast<double>(total));
  // Both guards keep the divisions from zero. 1 MiB of 3 MiB after 2 s gives 512.0 KiB/s and 4 s
  // left.
  if (seconds > 0 && sent > 0) {
    const double rate = static_cast<double>(sent) / seconds;
    const double left = static_cast<double>(total - sent) / rate;
    line += "  " + humanSize(rate) + "/s  " +
            std::to_string(static_cast<long long>(std::ceil(left))) + " s left";
  }
  draw(line);
}

void TerminalMeter::finish() {
  if (!shown_) return;
  [[maybe_unused]] const auto written = ::write(fd_, kClearLine.data(), kClearLine.size());
  shown_ = false;
}

void TerminalMeter::draw(const std::string& line) {
  const std::string text = std::string(kClearLine) + line;
  [[maybe_unused]] const auto written = ::write(fd_, text.data(), text.size());
  shown_ = true;
}

std::unique_ptr<RunProgress> terminalProgress() {
  if (::isatty(STDERR_FILENO) != 1) return nullptr;
  return std::make_unique<TerminalMeter>(STDERR_FILENO);
}

}  // namespace debpublish
