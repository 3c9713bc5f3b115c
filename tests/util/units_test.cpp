#include "util/units.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace debpublish {
namespace {

TEST(Units, WritesDurationsInTheirLargestWholeUnit) {
  using std::chrono::milliseconds;
  EXPECT_EQ(durationText(std::chrono::minutes(60)), "60 minutes");
  EXPECT_EQ(durationText(std::chrono::minutes(1)), "1 minute");
  EXPECT_EQ(durationText(std::chrono::seconds(90)), "90 seconds");
  EXPECT_EQ(durationText(std::chrono::seconds(1)), "1 second");
  EXPECT_EQ(durationText(milliseconds(1500)), "1500 ms");
  EXPECT_EQ(durationText(milliseconds(0)), "0 seconds");
}

TEST(Units, WritesSizesInTheirLargestWholeUnit) {
  EXPECT_EQ(byteSizeText(std::size_t{64} << 20), "64 MiB");
  EXPECT_EQ(byteSizeText(1536), "1536 bytes");
  EXPECT_EQ(byteSizeText(2048), "2 KiB");
  EXPECT_EQ(byteSizeText(1024), "1 KiB");
  EXPECT_EQ(byteSizeText(1000), "1000 bytes");
  EXPECT_EQ(byteSizeText(1), "1 byte");
  EXPECT_EQ(byteSizeText(0), "0 bytes");
}

TEST(Units, WritesSizesAsTheyAreInBinaryUnits) {
  EXPECT_EQ(humanSize(0), "0 B");
  EXPECT_EQ(humanSize(1023), "1023 B");
  EXPECT_EQ(humanSize(1536), "1.5 KiB");
  EXPECT_EQ(humanSize(64.0 * 1024 * 1024), "64.0 MiB");
  EXPECT_EQ(humanSize(3.0 * 1024 * 1024 * 1024), "3.0 GiB");
}

TEST(Units, WritesATimeSpentInMinutesAndSeconds) {
  const std::pair<long, const char*> cases[] = {
      {0, "0 s"},
      {999, "0 s"},
      {12'000, "12 s"},
      {59'999, "59 s"},
      {60'000, "1 min"},
      {61'000, "1 min 1 s"},
      {252'000, "4 min 12 s"},
      {300'000, "5 min"},
      {3'725'000, "62 min 5 s"},
  };
  for (const auto& [ms, text] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(elapsedText(std::chrono::milliseconds(ms)), text);
  }
}

TEST(Units, WritesSecondsWithTwoDecimals) {
  EXPECT_EQ(secondsText(0), "0.00 s");
  EXPECT_EQ(secondsText(0.305), "0.30 s");
  EXPECT_EQ(secondsText(2.345), "2.35 s");
  EXPECT_EQ(secondsText(61), "61.00 s");
}

}  // namespace
}  // namespace debpublish
