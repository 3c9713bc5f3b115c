#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// Every occurrence of each non-empty secret replaced by "***", longest secrets first.
std::string redact(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace debpublish
