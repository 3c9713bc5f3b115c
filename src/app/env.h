#pragma once

#include <functional>
#include <string>

namespace debpublish {

// Looks up an environment variable; an unset variable gives the empty text.
using EnvLookup = std::function<std::string(const char* name)>;

// The lookup that reads the process environment.
EnvLookup processEnv();

}  // namespace debpublish
