#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of a text as ASCII reads them: their classes, case, blanks and hexadecimal digits.
namespace debpublish {

// The byte at `pos` of the text, as an unsigned value; `pos` must lie inside the text.
inline unsigned char byteAt(std::string_view text, std::size_t pos) {
  return static_cast<unsigned char>(text[pos]);
}

// The digits of hexadecimal numbers, in either case.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// Appends the lowest `digits` hexadecimal digits of `value`, the most significant first.
inline void appendHex(std::string& out, unsigned int value, int digits,
                      std::string_view digit_set = kLowerHexDigits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += digit_set[(value >> shift) & 0xfu];
}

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
// The bytes that no URL may hold, as they stand or percent-encoded: C0 controls and DEL.
inline bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }
inline bool isHexDigit(unsigned char byte) {
  return isAsciiDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

}  // namespace debpublish
