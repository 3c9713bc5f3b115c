#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The text with the ASCII letters A-Z lower-cased, as schemes and host names compare.
std::string asciiLower(std::string_view text);

}  // namespace debpublish
