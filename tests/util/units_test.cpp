#include "util/units.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace debpublish
