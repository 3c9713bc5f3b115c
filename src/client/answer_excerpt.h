#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/limits.h"
#include "util/redact.h"

namespace debpublish {

// The excerpt of an error answer, made from its first bytes alone: past leading white space, at
// most limits::kExcerptWindow bytes are taken, the secrets hidden (a secret that the window cuts
// included), runs of white space (space, \t, \n, \v, \f, \r) collapsed to one space and trimmed,
// and the result passed through clipForMessage().
std::string answerExcerpt(std::string_view answer, const Redactor& redactor);

}  // namespace debpublish
