#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// The excerpt of an error answer: redact(), then runs of white space (space, \t, \n, \v, \f, \r)
// collapsed to one space and trimmed at both ends, then clipForMessage().
std::string answerExcerpt(std::string_view answer, const std::vector<std::string>& secrets);

}  // namespace debpublish
