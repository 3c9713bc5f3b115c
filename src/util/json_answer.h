#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// The body of an answer read as JSON, after repairing its invalid UTF-8 (repairUtf8): the value,
// or a discarded value when the body is no JSON. Fails with
// `server answered with JSON nested more than N levels deep` (N = limits::kJsonDepth) when its
// arrays and objects, counted outside strings, nest deeper than that, so that no copy or dump of
// the value recurses deeper.
Result<nlohmann::json> readJsonAnswer(std::string_view answer);

}  // namespace debpublish
