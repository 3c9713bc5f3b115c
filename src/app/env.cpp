/*
 * Wraps getenv, whose null for an unset name cannot construct a std::string.
 */
#include "app/env.h"

#include <cstdlib>

namespace debpublish {

EnvLookup processEnv() {
  return [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
}

}  // namespace debpublish
