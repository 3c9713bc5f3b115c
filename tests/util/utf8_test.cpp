#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace debpublish {
namespace {

TEST(Utf8, RepairsEachByteThatStartsNoValidSequence) {
  struct RepairCase {
    std::string_view text;
    std::string_view repaired;
  };
  const RepairCase cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(repairUtf8(c.text), c.repaired);
  }
}

}  // namespace
}  // namespace debpublish
