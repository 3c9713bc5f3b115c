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

}  // namespace debpublish
