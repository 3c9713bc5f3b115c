/*
 * Checks that escapeFileName puts a backslash before each quote and backslash and passes other
 * bytes through, control and non-ASCII bytes among them.
 */
#include "requests/file_name_escape.h"

#include <gtest/gtest.h>

#include <string_view>

namespace debpublish {
namespace {

using namespace std::literals;

TEST(EscapeFileName, PutsABackslashBeforeEachQuoteAndBackslashOnly) {
  struct Case {
    std::string_view name;
    std::string_view escaped;
  };
  // The sv suffix keeps the bytes after a NUL; without it both sides of the last row would be
  // empty.
  const Case cases[] = {
      {"", ""},
      {"hello_1.0-1_amd64.deb", "hello_1.0-1_amd64.deb"},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\b)", R"(a\\b)"},
      {R"(\")", R"(\\\")"},
      {R"("")", R"(\"\")"},
      {R"(\\)", R"(\\\\)"},
      {R"(\"x"\.deb)", R"(\\\"x\"\\.deb)"},
      {"caf\xC3\xA9 'x'.deb", "caf\xC3\xA9 'x'.deb"},
      {"'x' ;=%\r\n\t", "'x' ;=%\r\n\t"},
      {"\0\xff\xc3\xa9"sv, "\0\xff\xc3\xa9"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escapeFileName(c.name), c.escaped);
  }
}

}  // namespace
}  // namespace debpublish
