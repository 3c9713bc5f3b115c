#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The text with the ASCII letters A-Z lower-cased, as schemes and host names compare.
std::string asciiLower(std::string_view text);

// The text without the leading and trailing bytes that are in `blanks`.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t");

// ASCII classes of one byte; a byte above 0x7F is in none of them.
inline bool isAsciiAlpha(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
inline bool isAsciiDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
inline bool isAsciiAlnum(unsigned char byte) { return isAsciiAlpha(byte) || isAsciiDigit(byte); }
inline bool isHexDigit(unsigned char byte) {
  return isAsciiDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

}  // namespace debpublish
