#include "util/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {
namespace {

struct RedactCase {
  std::string_view text;
  std::vector<std::string> secrets;
  std::string_view redacted;
};

TEST(Redact, ReplacesEveryOccurrenceOfEachSecret) {
  const RedactCase cases[] = {
      {"no secrets here", {}, "no secrets here"},
      {"pass and pass again", {"pass"}, "*** and *** again"},
      {"passpass", {"pass"}, "******"},
      {"user s3cret pass phrase", {"s3cret", "phrase"}, "user *** pass ***"},
      // The longer secret goes first, so no part of it is left standing.
      {"abcdefgh", {"abcd", "bcdefgh"}, "a***"},
      {"abcdefgh", {"bcdefgh", "abcd"}, "a***"},
      {"keep all", {""}, "keep all"},
      // A replacement is never searched again.
      {"a****b****", {"****"}, "a***b***"},
      {"", {"x"}, ""},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Redactor(c.secrets).redact(c.text), c.redacted);
  }
}

TEST(Redact, HidesAShortSecretOnlyWhereItStandsAlone) {
  const RedactCase cases[] = {
      {"pw and pw again", {"pw"}, "*** and *** again"},
      {"pwpw", {"pw"}, "pwpw"},
      {"password: pw.", {"pw"}, "password: ***."},
      {"a b c", {"a"}, "*** b c"},
      {"banana", {"a"}, "banana"},
      {"x=ab&y", {"ab"}, "x=***&y"},
      {"abc123", {"abc"}, "abc123"},
      {"abcd1234", {"abcd"}, "***1234"},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Redactor(c.secrets).redact(c.text), c.redacted);
  }
}

TEST(Redact, HidesASecretThatTheEndOfAPrefixCuts) {
  const RedactCase cases[] = {
      {"denied for hunt", {"hunter2"}, "denied for ***"},
      {"denied for hunter2", {"hunter2"}, "denied for ***"},
      {"denied for h", {"hunter2"}, "denied for ***"},
      {"denied for x", {"hunter2"}, "denied for x"},
      {"the p", {"pw"}, "the ***"},
      {"stop", {"pw"}, "stop"},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Redactor(c.secrets).redactPrefix(c.text), c.redacted);
  }
  EXPECT_EQ(Redactor({"hunter2"}).redact("denied for hunt"), "denied for hunt");
}

}  // namespace
}  // namespace debpublish
