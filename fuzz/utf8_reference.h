/*
 * Decodes, checks, repairs and encodes UTF-8 without shared state. Validation and repair both walk
 * a text through decodeAt and advance by the length it returns; at length 0 the first gives up and
 * the second substitutes one byte. Encoding checks nothing, so a caller that needs valid output
 * passes the result to isValidUtf8.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// An independent UTF-8 decoder (RFC 3629) that the properties compare the program against.
struct Decoded {
  std::size_t length = 0;  // 0 when no valid sequence starts at the position
  std::uint32_t code_point = 0;
};

// pos must be less than text.size(), since the lead byte is read before the length check.
inline Decoded decodeAt(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  std::uint32_t code_point = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return {};
  }
  if (text.size() - pos < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six low bits: E2 80 A8 goes 0x2, 0x80, 0x2028.
    code_point = code_point << 6 | (byte(pos + i) & 0x3Fu);
  }
  // Indexed by length to refuse overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes
  // need.
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {};
  }
  return {length, code_point};
}

inline bool isValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded decoded = decodeAt(text, pos);
    if (decoded.length == 0) return false;
    pos += decoded.length;
  }
  return true;
}

// Surrogates are encoded too: 0xD800 gives ED A0 80, which decodeAt rejects.
inline std::string encodeUtf8(std::uint32_t code_point) {
  std::string out;
  const auto put = [&](std::uint32_t value) { out += static_cast<char>(value); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | code_point >> 6);
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | code_point >> 12);
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | code_point >> 18);
    put(0x80 | (code_point >> 12 & 0x3F));
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
  return out;
}

// The text with U+FFFD in place of each byte at which no valid sequence starts.
inline std::string repairUtf8(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded decoded = decodeAt(text, pos);
    if (decoded.length == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping one byte lets the next be tried as a lead: E2 82 41 becomes two U+FFFD, then "A".
      ++pos;
    } else {
      out += text.substr(pos, decoded.length);
      pos += decoded.length;
    }
  }
  return out;
}

}  // namespace fuzz
