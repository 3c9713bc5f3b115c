#include "client/percent_coding.h"

#include <gtest/gtest.h>

#include <string_view>

#include "util/ascii.h"

namespace debpublish {
namespace {

struct CodingCase {
  std::string_view text;
  std::string_view written;
};

TEST(PercentCoding, DecodesValidEscapesOnly) {
  const CodingCase cases[] = {
      {"a%20b", "a b"}, {"%2f%2F", "//"},   {"%41%4a%4A", "AJJ"}, {"100%", "100%"},
      {"%4", "%4"},     {"%zz%41", "%zzA"}, {"%%41", "%A"},       {"%c3%a9", "\xc3\xa9"},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentDecode(c.text), c.written);
  }
}

TEST(PercentCoding, EncodesRefusedBytesInUpperCase) {
  const BytePredicate letters = [](unsigned char byte) { return isAsciiAlpha(byte); };
  const CodingCase cases[] = {
      {"abc", "abc"},
      {"a b/1", "a%20b%2F%31"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string_view("\x00\x7f", 2), "%00%7F"},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(percentEncode(c.text, letters), c.written);
  }
}

TEST(PercentCoding, TellsATextWrittenWithAllowedBytesAndEscapes) {
  const BytePredicate letters = [](unsigned char byte) { return isAsciiAlpha(byte); };
  EXPECT_TRUE(writtenAsIs("", letters));
  EXPECT_TRUE(writtenAsIs("ab%20cd%7e", letters));
  EXPECT_FALSE(writtenAsIs("ab cd", letters));
  EXPECT_FALSE(writtenAsIs("ab%2", letters));
  EXPECT_FALSE(writtenAsIs("ab%zz", letters));
}

TEST(PercentCoding, NamesTheFirstBadEscape) {
  const CodingCase cases[] = {
      {"/a%20b", ""},
      {"/api/repos/100%/file/x", R"(invalid URL escape "%/f")"},
      {"/a%", R"(invalid URL escape "%")"},
      {"/a%4", R"(invalid URL escape "%4")"},
      {"%41%zz%", R"(invalid URL escape "%zz")"},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escapeCause(c.text), c.written);
  }
}

TEST(QueryValue, KeepsUnreservedBytesAndEncodesEveryOther) {
  struct QueryCase {
    std::string_view value;
    std::string_view written;
  };
  const QueryCase cases[] = {
      {"", ""},
      {"hello_1.0-1_amd64", "hello_1.0-1_amd64"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"libfoo++_2:1.0~rc1_all", "libfoo%2B%2B_2%3A1.0~rc1_all"},
      {"a b&c=d?e#f/g", "a%20b%26c%3Dd%3Fe%23f%2Fg"},
      {"100%", "100%25"},
      {"%41", "%2541"},
      {"!$'()*,;@[]", "%21%24%27%28%29%2A%2C%3B%40%5B%5D"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {std::string_view("\x00\x1f\x7f", 3), "%00%1F%7F"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"\xff\x80", "%FF%80"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(queryValue(c.value), c.written);
  }
}

}  // namespace
}  // namespace debpublish
