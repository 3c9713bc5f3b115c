#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/settings.h"

// An environment lookup that knows only `values`, and lists their names.
inline debpublish::EnvLookup envOf(std::map<std::string, std::string> values) {
  std::vector<std::string> names;
  for (const auto& [name, value] : values) names.push_back(name);
  return debpublish::EnvLookup(
      [values = std::move(values)](const char* name) {
        const auto found = values.find(name);
        return found != values.end() ? found->second : std::string();
      },
      [names = std::move(names)] { return names; });
}
