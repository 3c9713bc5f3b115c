/*
 * Checks the terminal progress line byte for byte by letting the meter write into a pipe. The
 * fixture's tests move a clock by hand, so rates, time left and redraw limits come out exactly;
 * each read empties the pipe, so a check sees only what was written since the previous one. The
 * interrupt tests instead fork a child that draws and then raises SIGINT, and judge its output and
 * the signal that ended it.
 */
#include "app/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "util/fd.h"

namespace debpublish {
namespace {

using namespace std::chrono_literals;

// A meter writing into a pipe, on a clock that the test moves.
class MeterTest : public ::testing::Test {
 protected:
  struct Pipe {
    Fd read_end;
    Fd write_end;
  };
  static Pipe makePipe() {
    int fds[2] = {-1, -1};
    // Non-blocking, so that written() gets an error from read() once the pipe is empty and
    // returns, though the write end is still open.
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    return {Fd(fds[0]), Fd(fds[1])};
  }

  // What the meter wrote since the last call.
  std::string written() {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_.read_end.get(), buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

  TerminalMeter::Clock::time_point now_{};
  Pipe pipe_ = makePipe();
  // Declared after the clock value and the pipe, because members are built in this order and the
  // meter takes the pipe's descriptor.
  TerminalMeter meter_{pipe_.write_end.get(), [this] { return now_; }};
};

TEST_F(MeterTest, ShowsTheUploadWithRateAndTimeLeft) {
  meter_.step("Uploading hello_1.0-1_amd64.deb");
  EXPECT_EQ(written(), "\r\x1b[KUploading hello_1.0-1_amd64.deb ...");
  now_ += 2s;
  // 16 MiB in 2 s is 8 MiB/s, and the 48 MiB left take 6 s more.
  meter_.uploaded(16u << 20, 64u << 20);
  EXPECT_EQ(written(),
            "\r\x1b[KUploading hello_1.0-1_amd64.deb  16.0 MiB of 64.0 MiB  8.0 MiB/s  6 s left");
}

TEST_F(MeterTest, SaysSoWhenTheUploadStandsStillInPlaceOfRateAndTimeLeft) {
  meter_.step("Uploading x.deb");
  written();
  // The times add up from row to row. In the second row 3.999 s have passed: 1024 KiB / 3.999 s is
  // 256.1 KiB/s, and the bytes have stood still for 2.999 s, just under the limit. The third row
  // brings that to 3.099 s, and the notice replaces the rate. When bytes move again the rate is
  // still the average since the step began: 2048 KiB / 10.099 s is 202.8 KiB/s, and the 10.099 s
  // left are shown rounded up as 11.
  const struct {
    std::chrono::milliseconds after;
    std::uint64_t sent;
    const char* line;
  } cases[] = {
      {1000ms, 1u << 20, "1.0 MiB of 4.0 MiB  1.0 MiB/s  3 s left"},
      {2999ms, 1u << 20, "1.0 MiB of 4.0 MiB  256.1 KiB/s  12 s left"},
      {100ms, 1u << 20, "1.0 MiB of 4.0 MiB  no progress for 3 s"},
      {5000ms, 1u << 20, "1.0 MiB of 4.0 MiB  no progress for 8 s"},
      // Bytes that move again bring the rate back.
      {1000ms, 2u << 20, "2.0 MiB of 4.0 MiB  202.8 KiB/s  11 s left"},
      // All sent: nothing stands still.
      {3500ms, 4u << 20, "4.0 MiB of 4.0 MiB  301.2 KiB/s  0 s left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    now_ += c.after;
    meter_.uploaded(c.sent, 4u << 20);
    EXPECT_EQ(written(), std::string("\r\x1b[KUploading x.deb  ") + c.line);
  }
  // A new step counts from its own start.
  meter_.step("Uploading y.deb");
  written();
  now_ += 1s;
  meter_.uploaded(1u << 20, 4u << 20);
  EXPECT_EQ(written(), "\r\x1b[KUploading y.deb  1.0 MiB of 4.0 MiB  1.0 MiB/s  3 s left");
  // Exactly 3 s without new bytes is already enough for the notice.
  now_ += 3s;
  meter_.uploaded(1u << 20, 4u << 20);
  EXPECT_EQ(written(), "\r\x1b[KUploading y.deb  1.0 MiB of 4.0 MiB  no progress for 3 s");
}

TEST_F(MeterTest, RedrawsAtMostTenTimesASecond) {
  meter_.step("Uploading x.deb");
  written();
  int drawn = 0;
  // 100 reports 10 ms apart cover one second. They stop at 100,000 of 200,000 bytes, so none of
  // them counts as the last figure.
  for (int i = 1; i <= 100; ++i) {
    now_ += 10ms;
    meter_.uploaded(static_cast<std::uint64_t>(i) * 1000, 200'000);
    if (!written().empty()) ++drawn;
  }
  EXPECT_EQ(drawn, 10);
  // The last figure is drawn at once.
  now_ += 1ms;
  meter_.uploaded(200'000, 200'000);
  EXPECT_NE(written(), "");
}

TEST_F(MeterTest, ClearsTheLineAtTheEnd) {
  // With no line drawn, finishing writes nothing, not even the clearing sequence.
  meter_.finish();
  EXPECT_EQ(written(), "");
  meter_.step("Adding to main");
  written();
  meter_.finish();
  EXPECT_EQ(written(), "\r\x1b[K");
}

TEST_F(MeterTest, LeavesALineAfterAPublicationWithTheRequestsAndTheTimeSinceItsMaking) {
  // The clock runs on between the rows: the second publication ends at 1.46 s, shown as 1.5 s. It
  // also covers the singular "1 request".
  const struct {
    std::chrono::milliseconds after;
    int requests;
    const char* line;
  } cases[] = {
      {1400ms, 3, "published x.deb to s3:main:debian/stable: 3 requests, 1.4 s\n"},
      {60ms, 1, "published x.deb to s3:main:debian/stable: 1 request, 1.5 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    meter_.step("Publishing s3:main:debian/stable");
    now_ += c.after;
    written();
    meter_.published("x.deb to s3:main:debian/stable", c.requests);
    EXPECT_EQ(written(), std::string("\r\x1b[K") + c.line);
    meter_.finish();  // nothing is left to clear
    EXPECT_EQ(written(), "");
  }
}

// A child process with a meter on a pipe, ended by SIGINT after `show` drew on it: what it wrote
// and the signal that ended it.
struct Interrupted {
  std::string written;
  int signal = 0;
};

template <typename Show>
Interrupted interruptAfter(Show show) {
  int fds[2] = {-1, -1};
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Installed in the child only, so the test process keeps its own signal handling.
    clearMeterOnInterrupt();
    TerminalMeter meter(fds[1]);
    show(meter);
    ::raise(SIGINT);
    // Reached only if the signal did not end the child; the parent then sees a normal exit and
    // reports signal 0. _exit skips the exit handlers copied from the test process.
    _exit(0);
  }
  ::close(fds[1]);
  Interrupted seen;
  char buffer[4096];
  // Reads until end of file, which comes only because the parent closed its own write end above
  // and the child's closes when it dies.
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    seen.written.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  seen.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return seen;
}

TEST(MeterInterrupt, ClearsALineThatShowsThenEndsTheProcessBySignal) {
  const Interrupted shown =
      interruptAfter([](TerminalMeter& meter) { meter.step("Adding to main"); });
  EXPECT_EQ(shown.signal, SIGINT);
  EXPECT_EQ(shown.written, "\r\x1b[KAdding to main ...\r\x1b[K");

  const Interrupted cleared = interruptAfter([](TerminalMeter& meter) {
    meter.step("Adding to main");
    meter.finish();
  });
  EXPECT_EQ(cleared.signal, SIGINT);
  // The clearing sequence appears once after the text: the interrupt adds no second one.
  EXPECT_EQ(cleared.written, "\r\x1b[KAdding to main ...\r\x1b[K");

  const Interrupted published = interruptAfter([](TerminalMeter& meter) {
    meter.step("Publishing s3:main:/stable");
    meter.published("x.deb to s3:main:/stable", 3);
  });
  EXPECT_EQ(published.signal, SIGINT);
  // This meter runs on its default clock, so the time shown is not fixed; the check is that
  // nothing follows the finished line.
  EXPECT_TRUE(published.written.ends_with(" s\n")) << published.written;
}

}  // namespace
}  // namespace debpublish
