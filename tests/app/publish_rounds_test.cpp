/*
 * Checks how random bits become a wait in milliseconds.
 */
#include "app/publish_rounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace debpublish {
namespace {

TEST(VerifiedPublish, WaitsFromOneToFiveSeconds) {
  // The wait is 1000 ms plus the bits modulo 4001: 4000 gives 5000 ms, and 4001 wraps round to
  // 1000.
  const std::pair<std::uint32_t, long> cases[] = {
      {0, 1'000}, {1, 1'001}, {4'000, 5'000}, {4'001, 1'000}, {4'294'967'295u, 2'822},
  };
  for (const auto& [bits, ms] : cases) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(repairDelay(bits), std::chrono::milliseconds(ms));
  }
}

}  // namespace
}  // namespace debpublish
