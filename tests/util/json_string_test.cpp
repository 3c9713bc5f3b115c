#include "util/json_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

struct EscapeCase {
  std::string_view text;
  std::string_view escaped;
};

TEST(JsonString, EscapesAsciiBytes) {
  const EscapeCase cases[] = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {R"(a"b\c)", R"(a\"b\\c)"},
      {"\n\r\t", R"(\n\r\t)"},
      {"\0\x01\b\x0C\x1B\x1F"sv, R"(\u0000\u0001\u0008\u000c\u001b\u001f)"},
      {"<a>&", R"(\u003ca\u003e\u0026)"},
      {"\x7F ~/'!#", "\x7F ~/'!#"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(escapeJsonString(c.text), c.escaped);
  }
}

TEST(JsonString, CopiesValidUtf8AndEscapesLineAndParagraphSeparators) {
  const EscapeCase cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"(\u2028|\u2029)"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(escapeJsonString(c.text), c.escaped);
  }
}

TEST(JsonString, ReplacesEachByteThatStartsNoValidSequence) {
  const EscapeCase cases[] = {
      {"\xFF", R"(\ufffd)"},
      {"a\x80z", R"(a\ufffdz)"},
      {"\xC0\xAF", R"(\ufffd\ufffd)"},
      {"\xE0\x80\xAF", R"(\ufffd\ufffd\ufffd)"},
      {"\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)"},
      {"\xF4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
      {"\xE2\x82", R"(\ufffd\ufffd)"},
      {"\xF0\x9F\x98!", R"(\ufffd\ufffd\ufffd!)"},
      {"\xE2\xE2\x82\xAC", "\\ufffd\xE2\x82\xAC"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(escapeJsonString(c.text), c.escaped);
  }
}

TEST(JsonString, ReadsBackWhatAnyWriterEscaped) {
  const struct {
    std::string_view inside;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"plain & <text>", "plain & <text>"},
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
      {R"(\u0026\u003C\u003c\u00E4\u00e4)", "&<<\xC3\xA4\xC3\xA4"},
      {R"(\u0000\u20AC)", "\0\xE2\x82\xAC"sv},
      {R"(\uD83D\uDE00\ud83d\ude00)", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"\xC3\xA4 raw", "\xC3\xA4 raw"},
      // Lone surrogates.
      {R"(\uD83Dx\uDE00\uD83D\u0041)",
       "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"
       "A"},
      // Backslashes that start no escape stand for themselves.
      {R"(\x41\u12G4\U0041)", R"(\x41\u12G4\U0041)"},
      // Escapes that the end cuts off give nothing.
      {R"(ab\)", "ab"},
      {R"(ab\u)", "ab"},
      {R"(ab\u00e)", "ab"},
      {R"(ab\uD83D)", "ab"},
      {R"(ab\uD83D\)", "ab"},
      {R"(ab\uD83D\uDE)", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inside);
    EXPECT_EQ(readJsonString(c.inside).text, c.text);
  }
}

TEST(JsonString, TellsWhereEachByteReadBackWasWritten) {
  // a, then ä (two bytes) from one escape, then U+1F600 (four bytes) from a pair, then b.
  const JsonStringReading reading = readJsonString(R"(a\u00e4\uD83D\uDE00b)");
  EXPECT_EQ(reading.text,
            "a\xC3\xA4\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(reading.from, (std::vector<std::size_t>{0, 1, 1, 7, 7, 7, 7, 19}));
  EXPECT_EQ(reading.to, (std::vector<std::size_t>{1, 7, 7, 19, 19, 19, 19, 20}));
}

}  // namespace
}  // namespace debpublish
