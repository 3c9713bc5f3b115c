/*
 * Drives a TerminalMeter whose output goes into a pipe and whose time comes from now_, then
 * compares the exact bytes it wrote. Each test advances now_ by hand, calls the meter and reads
 * the result with written(), which also empties the pipe, so a later check sees newer output
 * alone. The size formatting is tested apart, without the fixture.
 */
#include "app/terminal_meter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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
    // Without O_NONBLOCK, the read in written() would wait forever on an empty pipe, since the
    // write end stays open.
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
  // Must stay after pipe_ and now_: members are built in order of declaration, and the meter takes
  // the pipe's descriptor at once.
  TerminalMeter meter_{pipe_.write_end.get(), [this] { return now_; }};
};

TEST_F(MeterTest, ShowsTheUploadWithRateAndTimeLeft) {
  meter_.step("Uploading hello_1.0-1_amd64.deb");
  EXPECT_EQ(written(), "\r\x1b[KUploading hello_1.0-1_amd64.deb ...");
  now_ += 2s;
  // 16 MiB in 2 s is 8 MiB/s, and the 48 MiB still to go take 6 s at that rate.
  meter_.uploaded(16u << 20, 64u << 20);
  EXPECT_EQ(written(),
            "\r\x1b[KUploading hello_1.0-1_amd64.deb  16.0 MiB of 64.0 MiB  8.0 MiB/s  6 s left");
}

TEST_F(MeterTest, RedrawsAtMostTenTimesASecond) {
  meter_.step("Uploading x.deb");
  written();
  int drawn = 0;
  for (int i = 1; i <= 100; ++i) {
    now_ += 10ms;
    meter_.uploaded(static_cast<std::uint64_t>(i) * 1000, 200'000);
    if (!written().empty()) ++drawn;
  }
  // The loop spans 100 * 10 ms = 1 s, so ten redraws mean one per 100 ms.
  EXPECT_EQ(drawn, 10);
  // The last figure is drawn at once.
  now_ += 1ms;
  meter_.uploaded(200'000, 200'000);
  EXPECT_NE(written(), "");
}

TEST_F(MeterTest, ClearsTheLineAtTheEnd) {
  meter_.finish();
  EXPECT_EQ(written(), "");
  meter_.step("Adding to main");
  written();
  meter_.finish();
  EXPECT_EQ(written(), "\r\x1b[K");
}

TEST(HumanSize, UsesBinaryUnits) {
  EXPECT_EQ(humanSize(0), "0 B");
  EXPECT_EQ(humanSize(1023), "1023 B");
  EXPECT_EQ(humanSize(1536), "1.5 KiB");
  EXPECT_EQ(humanSize(64.0 * 1024 * 1024), "64.0 MiB");
  EXPECT_EQ(humanSize(3.0 * 1024 * 1024 * 1024), "3.0 GiB");
}

}  // namespace
}  // namespace debpublish
