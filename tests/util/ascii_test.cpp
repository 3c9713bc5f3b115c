/*
 * Checks the ASCII helpers on tables and single bytes: lowering, trimming, character classes,
 * reading a byte as unsigned and writing hex digits. Bytes from 0x80 up appear among the inputs,
 * because a signed char or a locale-aware function could treat them differently.
 */
#include "util/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace debpublish {
namespace {

TEST(AsciiLower, LowersOnlyAsciiLetters) {
  // The last two bytes are one capital letter in UTF-8 and must come back unchanged.
  EXPECT_EQ(asciiLower("HTTPS://Repo.EXAMPLE-1.org/\xc3\x89"),
            "https://repo.example-1.org/\xc3\x89");
}

TEST(Trimmed, DropsTheGivenBlanksAtBothEnds) {
  struct TrimCase {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  };
  // The caller's set of blanks decides: "\r\n" stays when only space and tab are given, and goes
  // when it is listed.
  const TrimCase cases[] = {
      {" \ta b\t ", " \t", "a b"},
      {"a b", " \t", "a b"},
      {" \t ", " \t", ""},
      {"", " \t", ""},
      {" value\r\n", " \t", "value\r\n"},
      {" value\r\n", " \t\r\n", "value"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trimmed(c.text, c.blanks), c.trimmed);
  }
}

TEST(AsciiClasses, HoldOnlyTheirAsciiBytes) {
  EXPECT_TRUE(isAsciiAlpha('a') && isAsciiAlpha('Z'));
  // '@' and '[' are the direct neighbours of 'A' and 'Z', so a range that is off by one fails
  // here.
  EXPECT_FALSE(isAsciiAlpha('0') || isAsciiAlpha('@') || isAsciiAlpha('[') || isAsciiAlpha(0xc3));
  EXPECT_TRUE(isAsciiDigit('0') && isAsciiDigit('9'));
  EXPECT_FALSE(isAsciiDigit('a') || isAsciiDigit('/') || isAsciiDigit(':'));
  EXPECT_TRUE(isAsciiAlnum('q') && isAsciiAlnum('7'));
  EXPECT_FALSE(isAsciiAlnum('-') || isAsciiAlnum(0xe9));
  EXPECT_TRUE(isHexDigit('0') && isHexDigit('f') && isHexDigit('F'));
  EXPECT_FALSE(isHexDigit('g') || isHexDigit('G') || isHexDigit('%'));
}

TEST(Bytes, ReadsBytesAsUnsignedValues) {
  EXPECT_EQ(byteAt("a\xff", 0), 0x61);
  EXPECT_EQ(byteAt("a\xff", 1), 0xff);
}

TEST(Bytes, AppendsHexDigitsMostSignificantFirst) {
  struct HexCase {
    unsigned int value;
    int digits;
    std::string lower;
    std::string upper;
  };
  // The digit count fixes the width: 0x7f in 4 digits is padded to 007f, and 0x1abc in 2 keeps
  // only the low bc.
  const HexCase cases[] = {
      {0x0, 2, "00", "00"},        {0xab, 2, "ab", "AB"},   {0x7f, 4, "007f", "007F"},
      {0x2028, 4, "2028", "2028"}, {0x1abc, 2, "bc", "BC"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.lower);
    // Starts with a character in it to show that appendHex adds to the string instead of replacing
    // it.
    std::string lower = "x";
    appendHex(lower, c.value, c.digits);
    EXPECT_EQ(lower, "x" + c.lower);
    std::string upper;
    appendHex(upper, c.value, c.digits, kUpperHexDigits);
    EXPECT_EQ(upper, c.upper);
  }
}

}  // namespace
}  // namespace debpublish
