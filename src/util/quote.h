#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// Go-style %q: the text in double quotes; a backslash before each " and \; \a \b \f \n \r \t \v
// for those bytes; \xNN (lower-case hex) for the other bytes below 0x20, for 0x7f and for each
// byte that starts no valid UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF); every other character that isPrintable() refuses as \uNNNN, or \UNNNNNNNN
// above U+FFFF (lower-case hex: U+0085 gives \u0085, U+200B \u200b, U+E0001 \U000e0001); every
// printable character as it is.
std::string quote(std::string_view text);

// True when the text is valid UTF-8 and every character of it isPrintable(): quote() then
// escapes nothing but " and \.
bool isPlainText(std::string_view text);

}  // namespace debpublish
