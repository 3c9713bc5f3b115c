#include "util/quote.h"

#include <gtest/gtest.h>

#include <string_view>

#include "util/utf8.h"

namespace debpublish {
namespace {

using namespace std::string_view_literals;

struct QuoteCase {
  std::string_view text;
  std::string_view quoted;
};

TEST(Quote, EscapesQuotesBackslashesAndControlBytes) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x00\x01\x1b\x1f\x7f"sv, R"("\x00\x01\x1b\x1f\x7f")"},
      {"a\x1f"
       "b",
       R"("a\x1fb")"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote(c.text), c.quoted);
  }
}

TEST(Quote, KeepsValidCharactersExceptC1ControlsAndLineSeparators) {
  const QuoteCase cases[] = {
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\xa0", "\"\xc2\xa0\""},                  // U+00A0, right after the C1 block
      {"\xdf\xbf", "\"\xdf\xbf\""},                  // U+07FF
      {"\xe0\xa0\x80", "\"\xe0\xa0\x80\""},          // U+0800
      {"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},          // U+D7FF, below the surrogates
      {"\xee\x80\x80", "\"\xee\x80\x80\""},          // U+E000, above them
      {"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},  // U+10000
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // U+1F600
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},  // U+10FFFF
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\x85x\xc2\x9f", R"("\u0085x\u009f")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\""},  // U+2027 and U+202A
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote(c.text), c.quoted);
  }
}

TEST(Quote, EscapesEachByteThatStartsNoValidSequence) {
  const QuoteCase cases[] = {
      {"\x80", R"("\x80")"},  // a lone continuation byte
      {"\xbf"
       "a",
       R"("\xbfa")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xc1\xbf", R"("\xc1\xbf")"},                  // overlong U+007F
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong, three bytes
      {"\xe0\x9f\xbf", R"("\xe0\x9f\xbf")"},          // overlong U+07FF
      {"\xf0\x80\x80\xaf", R"("\xf0\x80\x80\xaf")"},  // overlong, four bytes
      {"\xf0\x8f\xbf\xbf", R"("\xf0\x8f\xbf\xbf")"},  // overlong U+FFFF
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate U+D800
      {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},          // surrogate U+DFFF
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // U+110000
      {"\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xe2\x82", R"("\xe2\x82")"},  // cut short at the end
      {"\xe2\x82"
       "a",
       R"("\xe2\x82a")"},  // cut short by an ASCII byte
      {"\xf0\x9f\x98", R"("\xf0\x9f\x98")"},
      {"\xc3\xc3\xa9", "\"\\xc3\xc3\xa9\""},  // a lead byte, then a valid "é"
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote(c.text), c.quoted);
  }
}

TEST(IsPlainText, AcceptsValidUtf8WithoutControlBytes) {
  struct PlainCase {
    std::string_view text;
    bool plain;
  };
  const PlainCase cases[] = {
      {"", true},
      {"Error: repo not found", true},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", true},
      {"\xc2\x85", true},  // a C1 control is a valid character
      {"a\tb", false},
      {"line\n", false},
      {"\x00"sv, false},
      {"\x7f", false},
      {"\x80", false},
      {"\xed\xa0\x80", false},
      {"ok\xc3", false},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(quote(c.text));
    EXPECT_EQ(isPlainText(c.text), c.plain);
  }
}

TEST(Utf8SequenceLength, MeasuresTheSequenceAtAPosition) {
  const std::string_view text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x80";
  const std::size_t expected[] = {1, 2, 0, 3, 0, 0, 4, 0, 0, 0, 0};
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(utf8SequenceLength(text, pos), expected[pos]);
  }
}

}  // namespace
}  // namespace debpublish
