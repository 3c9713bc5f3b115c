#include "util/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

TEST(Redact, ReplacesEveryOccurrenceOfEachSecret) {
  struct RedactCase {
    std::string_view text;
    std::vector<std::string> secrets;
    std::string_view redacted;
  };
  const RedactCase cases[] = {
      {"no secrets here", {}, "no secrets here"},
      {"pw and pw again", {"pw"}, "*** and *** again"},
      {"pwpw", {"pw"}, "******"},
      {"user s3cret pass phrase", {"s3cret", "phrase"}, "user *** pass ***"},
      // The longer secret goes first, so no part of it is left standing.
      {"abcdef", {"ab", "bcdef"}, "a***"},
      {"abcdef", {"bcdef", "ab"}, "a***"},
      {"keep all", {""}, "keep all"},
      // A replacement is never searched again.
      {"a**b**", {"**"}, "a***b***"},
      {"", {"x"}, ""},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redact(c.text, c.secrets), c.redacted);
  }
}

}  // namespace
}  // namespace debpublish
