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

TEST(Redact, HidesASecretInEveryFormAJsonWriterGivesIt) {
  // A passphrase with each kind of byte that writers escape differently.
  const std::vector<std::string> secret = {"s&c<r>e/t\"\\\xC3\xA4\xF0\x9F\x98\x80!"};
  const RedactCase cases[] = {
      {"as it is: s&c<r>e/t\"\\\xC3\xA4\xF0\x9F\x98\x80!.", secret, "as it is: ***."},
      {R"({"error":"bad s\u0026c\u003cr\u003ee/t\"\\)"
       "\xC3\xA4\xF0\x9F\x98\x80"
       R"(! here"})",
       secret, R"({"error":"bad *** here"})"},
      {R"({"error":"bad s&c<r>e/t\"\\)"
       "\xC3\xA4\xF0\x9F\x98\x80"
       R"(! here"})",
       secret, R"({"error":"bad *** here"})"},
      {R"({"error":"s\u0026c\u003Cr\u003Ee\/t\"\\\u00E4\uD83D\uDE00!"})", secret,
       R"({"error":"***"})"},
      {R"({"error":"s\u0026c\u003cr\u003ee\/t\"\\\u00e4\ud83d\ude00!"})", secret,
       R"({"error":"***"})"},
      {R"({"e":"\u0073\u0026\u0063\u003C\u0072\u003E\u0065\u002F\u0074\u0022\u005C\u00E4\uD83D\uDE00\u0021"})",
       secret, R"({"e":"***"})"},
      // The bytes around it stay as the server wrote them, in the string and outside it.
      {R"([1, "\u00E4 \/ s&c<r>e\/t\"\\\u00e4\uD83D\uDE00!\u0021", "\u00e4"])", secret,
       R"([1, "\u00E4 \/ ***\u0021", "\u00e4"])"},
      // After a quotation mark that opens no string.
      {R"(he said " then {"msg":"s&c<r>e\/t\"\\\u00e4\uD83D\uDE00!"})", secret,
       R"(he said " then {"msg":"***"})"},
      // A secret whose last byte begins an escape as it is: the escape goes whole.
      {R"({"e":"abc\\"})", {"abc\\"}, R"({"e":"***"})"},
      // Escapes that hold no secret are kept.
      {R"({"a":"\u00E4\/x \"s&c\""})", secret, R"({"a":"\u00E4\/x \"s&c\""})"},
      // The secret as it is, ending inside an escape: the escape goes whole, since its digits
      // left standing would read as the secret with the "\\u0" after them.
      {R"({"e":"000\\u0000\u0000\\u0000\u0000"})", {"000\\u0"}, R"({"e":"******\\u0***"})"},
  };
  expectRedactions(cases);
}

TEST(Redact, HidesAnEscapedShortOrInvalidSecretAsItsPlainForm) {
  const RedactCase cases[] = {
      {R"("\u0070w!")", {"pw"}, R"("***!")"},
      {R"("\u0070wd")", {"pw"}, R"("\u0070wd")"},
      {R"({"e":"pa\ufffdss"})", {"pa\xffss"}, R"({"e":"***"})"},
      {"shown: pa\xEF\xBF\xBDss", {"pa\xffss"}, "shown: ***"},
  };
  expectRedactions(cases);
}

TEST(Redact, HidesAnEscapedSecretThatTheEndOfAPrefixCuts) {
  const RedactCase cases[] = {
      {R"({"e":"denied: hun\u0074)", {"hunter2"}, R"({"e":"denied: ***)"},
      {R"({"e":"denied: hun\u00)", {"hunter2"}, R"({"e":"denied: ***)"},
      {R"({"e":"denied: hun\)", {"hunter2"}, R"({"e":"denied: ***)"},
      {R"({"e":"denied: \u0068)", {"hunter2"}, R"({"e":"denied: ***)"},
      {R"({"e":"denied: \u0078)", {"hunter2"}, R"({"e":"denied: \u0078)"},
  };
  expectRedactions(cases, /*prefix=*/true);
}

}  // namespace
}  // namespace debpublish
