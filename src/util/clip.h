#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// Cut to at most 512 bytes at a UTF-8 character boundary (never inside a valid sequence), then
// written by quote() only when it is not isPlainText(); otherwise as it is.
std::string clipForMessage(std::string_view text);

}  // namespace debpublish
