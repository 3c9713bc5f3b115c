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

}  // namespace
}  // namespace debpublish
