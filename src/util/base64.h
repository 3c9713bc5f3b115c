#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace debpublish {

std::string base64(std::string_view bytes);  // RFC 4648 standard alphabet with "=" padding

// The bytes that a text of the same alphabet stands for, its groups of four padded with "=";
// none when it holds another byte or a group is cut short.
std::optional<std::string> base64Decoded(std::string_view text);

}  // namespace debpublish
