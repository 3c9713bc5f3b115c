#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace debpublish
