#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace debpublish {

// The length in bytes of the valid UTF-8 sequence (RFC 3629) that starts at `pos`, or 0 when the
// byte there starts none. `pos` must be inside the text.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos);

// The text with each byte at which no valid UTF-8 sequence starts replaced by U+FFFD.
std::string repairUtf8(std::string_view text);

}  // namespace debpublish
