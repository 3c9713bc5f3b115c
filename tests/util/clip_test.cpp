/*
 * Checks how texts of arbitrary length and content are cut to at most 512 bytes for a message
 * without splitting a UTF-8 character. Both functions make the same cut; clipForMessage adds
 * quotes and escapes only for text that is not plain, quoteForMessage adds quotes to all of its
 * cases.
 */
#include "util/clip.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

TEST(ClipForMessage, CutsAtACharacterBoundaryAndQuotesWhatIsNotPlain) {
  // After 510 letters a two-byte character ends exactly at 512 and stays, while a four-byte one
  // would end at 514 and is dropped whole.
  const std::string a510(510, 'a');
  const std::string a511(511, 'a');
  struct ClipCase {
    std::string text;
    std::string clipped;
  };
  // The bound counts bytes before escaping: 511 letters and a lone \xc3 are 512 bytes, yet come
  // out as 517 characters with the escape and the quotes.
  const ClipCase cases[] = {
      {"", ""},
      {"short answer", "short answer"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"two\nlines", R"("two\nlines")"},
      {"bad \xff byte", R"("bad \xff byte")"},
      {std::string(512, 'a'), std::string(512, 'a')},
      {std::string(600, 'a'), std::string(512, 'a')},
      // "é" would end at byte 513, so the cut falls before it.
      {a511 + "\xc3\xa9", a511},
      {a510 + "\xc3\xa9" + "tail", a510 + "\xc3\xa9"},
      {a510 + "\xf0\x9f\x98\x80", a510},
      // An invalid byte is a character of its own.
      {a511 + "\xc3" + "x", "\"" + a511 + R"(\xc3")"},
      {a510 + "\n" + "\x01" + "x", "\"" + a510 + R"(\n\x01")"},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(clipForMessage(c.text), c.clipped);
  }
}

TEST(QuoteForMessage, QuotesEveryTextOnceAfterTheSameCut) {
  const std::string a511(511, 'a');
  struct QuoteCase {
    std::string text;
    std::string quoted;
  };
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"https://repo.example.test/x", R"("https://repo.example.test/x")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {std::string(60000, 'a'), "\"" + std::string(512, 'a') + "\""},
      {a511 + "\xc3\xa9", "\"" + a511 + "\""},
      {a511 + "\n" + "tail", "\"" + a511 + R"(\n")"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(quoteForMessage(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace debpublish
