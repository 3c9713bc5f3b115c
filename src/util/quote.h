#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// Go-style %q: the text in double quotes; a backslash before each " and \; \a \b \f \n \r \t \v
// for those bytes; \xNN (lower-case hex) for the other bytes below 0x20, for 0x7f and for each
// byte that starts no valid UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF); \u0080 to \u009f, \u2028 and \u2029 for those characters (written \u00NN with
// lower-case hex, \u2028, \u2029); every other valid UTF-8 character as it is.
std::string quote(std::string_view text);

// True when the text is valid UTF-8 and holds no byte 0x00-0x1F or 0x7F.
bool isPlainText(std::string_view text);

}  // namespace debpublish
