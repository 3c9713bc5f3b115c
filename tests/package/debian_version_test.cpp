#include "package/debian_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace debpublish {
namespace {

// Pairs of versions, the first older than the second, as Debian policy orders them.
const struct {
  const char* older;
  const char* newer;
} kOrdered[] = {
    {"1.0~rc1", "1.0"},  {"1.0", "1.0-1"},        {"1.0-1", "1.0.1"},   {"1.0.1", "1:0.5"},
    {"1.0~~", "1.0~"},   {"1.0~", "1.0"},         {"1.0", "1.0a"},      {"1.0a", "1.0+b1"},
    {"1.9", "1.10"},     {"0:1.0", "1.0-0.1"},    {"1.0-1", "1.0-1.1"}, {"1.0-9", "1.0-10"},
    {"2:0.1", "10:0.1"}, {"1.0-1~bpo1", "1.0-1"}, {"a", "b"},           {"1.0-a", "1.0-b"},
};

// What dpkg itself says of `a OP b`.
bool dpkgSays(const std::string& a, const char* op, const std::string& b) {
  const std::string command = "dpkg --compare-versions '" + a + "' " + op + " '" + b + "'";
  return std::system(command.c_str()) == 0;
}

TEST(DebianVersion, OrdersVersionsAsDpkgDoes) {
  for (const auto& c : kOrdered) {
    SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
    ASSERT_TRUE(dpkgSays(c.older, "lt", c.newer));
    EXPECT_LT(compareDebianVersions(c.older, c.newer), 0);
    EXPECT_GT(compareDebianVersions(c.newer, c.older), 0);
    EXPECT_EQ(compareDebianVersions(c.older, c.older), 0);
  }
}

TEST(DebianVersion, TakesTheSameVersionWrittenOtherwiseAsTheSame) {
  for (const auto& [a, b] :
       {std::pair{"0:1.0", "1.0"}, std::pair{"1.0-0", "1.0"}, std::pair{"1.00", "1.0"}}) {
    SCOPED_TRACE(std::string(a) + " = " + b);
    ASSERT_TRUE(dpkgSays(a, "eq", b));
    EXPECT_EQ(compareDebianVersions(a, b), 0);
  }
}

}  // namespace
}  // namespace debpublish
