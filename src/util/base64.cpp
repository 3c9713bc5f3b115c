#include "util/base64.h"

#include <algorithm>
#include <cstdint>

namespace debpublish {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t pos = 0; pos < bytes.size(); pos += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - pos);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint32_t byte = i < count ? static_cast<unsigned char>(bytes[pos + i]) : 0u;
      group = (group << 8) | byte;
    }
    // `count` input bytes fill `count + 1` output characters; "=" pads the group to four.
    for (std::size_t i = 0; i < 4; ++i) {
      out += i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3fu] : '=';
    }
  }
  return out;
}

std::optional<std::string> base64Decoded(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t pos = 0; pos < text.size(); pos += 4) {
    const bool last = pos + 4 == text.size();
    std::uint32_t group = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[pos + i];
      // Padding closes the last group only, and only its last one or two characters.
      if (c == '=' && last && i >= 2 && (padding > 0 || i == 3 || text[pos + 3] == '=')) {
        ++padding;
        group <<= 6;
        continue;
      }
      const int digit = value(c);
      if (digit < 0 || padding > 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(digit);
    }
    for (std::size_t i = 0; i < 3 - padding; ++i) {
      out += static_cast<char>((group >> (16 - 8 * i)) & 0xffu);
    }
  }
  return out;
}

}  // namespace debpublish
