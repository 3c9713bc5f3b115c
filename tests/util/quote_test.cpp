#include "util/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

TEST(Quote, KeepsPrintableCharacters) {
  const QuoteCase cases[] = {
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\xa1\xc2\xac\xc2\xae", "\"\xc2\xa1\xc2\xac\xc2\xae\""},  // U+00A1, U+00AC, U+00AE
      {"\xdf\xbf", "\"\xdf\xbf\""},                                  // U+07FF
      {"\xe0\xa0\x80", "\"\xe0\xa0\x80\""},                          // U+0800
      {"e\xcc\x80", "\"e\xcc\x80\""},                // "e" and a combining grave accent
      {"\xe2\x80\xa7", "\"\xe2\x80\xa7\""},          // U+2027, right before the separators
      {"\xed\x9f\xbb", "\"\xed\x9f\xbb\""},          // U+D7FB, the last letter below the surrogates
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // U+FFFD
      {"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},  // U+10000
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // U+1F600
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote(c.text), c.quoted);
  }
}

TEST(Quote, EscapesValidCharactersThatAreNotPrintable) {
  const QuoteCase cases[] = {
      {"\xc2\x80", R"("\u0080")"},  // C1 controls
      {"\xc2\x85x\xc2\x9f", R"("\u0085x\u009f")"},
      {"\xc2\xa0", R"("\u00a0")"},  // no-break space: a separator, not the space
      {"\xe3\x80\x80", R"("\u3000")"},
      {"soft\xc2\xadhyphen", R"("soft\u00adhyphen")"},  // format characters
      {"\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f",
       R"("\u200b\u200c\u200d\u200e\u200f")"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       R"("\u202a\u202b\u202c\u202d\u202e")"},
      {"\xe2\x81\xa0\xe2\x81\xa4", R"("\u2060\u2064")"},
      {"\xef\xbb\xbf"
       "bom",
       R"("\ufeffbom")"},
      {"\xd8\x9c", R"("\u061c")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},  // line and paragraph separators
      {"\xcd\xb8", R"("\u0378")"},                        // unassigned
      {"\xed\x9f\xbf", R"("\ud7ff")"},                    // unassigned, right below the surrogates
      {"\xee\x80\x80", R"("\ue000")"},                    // private use, right above them
      {"\xef\xbf\xbe", R"("\ufffe")"},                    // a noncharacter
      {"\xf0\x9d\x85\xb3", R"("\U0001d173")"},            // a format character above U+FFFF
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},            // a tag
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},            // the last code point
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

TEST(IsPlainText, AcceptsValidUtf8OfPrintableCharacters) {
  struct PlainCase {
    std::string_view text;
    bool plain;
  };
  const PlainCase cases[] = {
      {"", true},
      {"Error: repo not found", true},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", true},
      {R"(a "quoted" back\slash)", true},
      {"\xc2\x85", false},  // a C1 control
      {"zero\xe2\x80\x8bwidth", false},
      {"\xe2\x80\xae"
       "evil",
       false},
      {"\xc2\xa0", false},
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

TEST(ClipForMessage, CutsAtACharacterBoundaryAndQuotesWhatIsNotPlain) {
  const std::string a510(510, 'a');
  const std::string a511(511, 'a');
  struct ClipCase {
    std::string text;
    std::string clipped;
  };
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
    EXPECT_EQ(shownPlainOrQuoted(c.text), c.clipped);
  }
}

TEST(QuoteForMessage, QuotesEveryTextOnceAfterTheSameCut) {
  const std::string a511(511, 'a');
  struct MessageCase {
    std::string text;
    std::string quoted;
  };
  const MessageCase cases[] = {
      {"", R"("")"},
      {"https://repo.example.test/x", R"("https://repo.example.test/x")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {std::string(60000, 'a'), "\"" + std::string(512, 'a') + "\""},
      {a511 + "\xc3\xa9", "\"" + a511 + "\""},
      {a511 + "\n" + "tail", "\"" + a511 + R"(\n")"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(shownQuoted(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace debpublish
