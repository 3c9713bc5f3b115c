#include <gtest/gtest.h>

#include "util/quote.h"

namespace debpublish {
namespace {

TEST(IsPrintable, TakesLettersMarksNumbersPunctuationSymbolsAndTheSpace) {
  struct PrintableCase {
    char32_t code;
    bool printable;
    const char* what;
  };
  const PrintableCase cases[] = {
      {0x0000, false, "NUL"},
      {0x001F, false, "the last C0 control"},
      {0x0020, true, "the space"},
      {0x007E, true, "tilde"},
      {0x007F, false, "DEL"},
      {0x0085, false, "a C1 control"},
      {0x00A0, false, "no-break space, a separator"},
      {0x00A1, true, "inverted exclamation mark"},
      {0x00AD, false, "soft hyphen, a format character"},
      {0x00AE, true, "registered sign"},
      {0x0300, true, "a combining mark"},
      {0x0378, false, "unassigned"},
      {0x0661, true, "an Arabic-Indic digit"},
      {0x061C, false, "Arabic letter mark"},
      {0x1680, false, "Ogham space mark"},
      {0x200B, false, "zero width space"},
      {0x200F, false, "right-to-left mark"},
      {0x2027, true, "hyphenation point"},
      {0x2028, false, "line separator"},
      {0x202E, false, "right-to-left override"},
      {0x2064, false, "invisible plus"},
      {0x3000, false, "ideographic space"},
      {0x4E00, true, "a CJK ideograph"},
      {0xD800, false, "a surrogate"},
      {0xE000, false, "private use"},
      {0xFEFF, false, "byte order mark"},
      {0xFFFD, true, "replacement character"},
      {0xFFFF, false, "a noncharacter"},
      {0x10000, true, "the first letter above U+FFFF"},
      {0x1D173, false, "a format character above U+FFFF"},
      {0x1F600, true, "an emoji"},
      {0xE0001, false, "a tag"},
      {0xE0100, true, "a variation selector, a mark"},
      {0x10FFFF, false, "the last code point"},
      {0x110000, false, "beyond Unicode"},
  };
  for (const PrintableCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isPrintable(c.code), c.printable);
  }
}

}  // namespace
}  // namespace debpublish
