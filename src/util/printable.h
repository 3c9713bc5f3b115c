#pragma once

namespace debpublish {

// Whether quote() writes the character as it is: true for the Unicode general categories L
// (letters), M (marks), N (numbers), P (punctuation) and S (symbols), and for U+0020 SPACE, as
// Go's strconv.IsPrint decides; false for controls, format characters (U+00AD, U+200B, U+FEFF,
// ...), the other separators (U+00A0, U+2028, ...), private use, surrogates, unassigned code
// points and anything above U+10FFFF.
bool isPrintable(char32_t code);

}  // namespace debpublish
