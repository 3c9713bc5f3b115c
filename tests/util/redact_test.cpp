#include "util/redact.h"

#include <gtest/gtest.h>

#include <span>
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

// Each case through redact(), or through redactPrefix() when `prefix`.
void expectRedactions(std::span<const RedactCase> cases, bool prefix = false) {
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Redactor redactor(c.secrets);
    EXPECT_EQ(prefix ? redactor.redactPrefix(c.text) : redactor.redact(c.text), c.redacted);
  }
}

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
  expectRedactions(cases);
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
  expectRedactions(cases);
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
  expectRedactions(cases, /*prefix=*/true);
  EXPECT_EQ(Redactor({"hunter2"}).redact("denied for hunt"), "denied for hunt");
}

}  // namespace
}  // namespace debpublish
