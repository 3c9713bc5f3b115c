#pragma once

#include <map>
#include <string>

#include "app/settings.h"

// An environment lookup that knows only `values`.
inline debpublish::EnvLookup envOf(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) {
    const auto found = values.find(name);
    return found != values.end() ? found->second : std::string();
  };
}
