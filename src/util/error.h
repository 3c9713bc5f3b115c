#pragma once

#include <string>

namespace debpublish {

// The error value of every operation: empty on success, otherwise the text that
// `main` shows the user. Callers hand it on unchanged.
using Error = std::string;

}  // namespace debpublish
