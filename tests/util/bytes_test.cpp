/*
 * Checks that byteAt gives values from 0 to 255 whatever the sign of char, and that appendHex
 * writes a fixed number of digits.
 */
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace debpublish {
namespace {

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
  // Short values are padded, 0x7f in 4 digits being 007f; long ones lose their high digits, 0x1abc
  // in 2 being bc.
  const HexCase cases[] = {
      {0x0, 2, "00", "00"},        {0xab, 2, "ab", "AB"},   {0x7f, 4, "007f", "007F"},
      {0x2028, 4, "2028", "2028"}, {0x1abc, 2, "bc", "BC"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.lower);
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
