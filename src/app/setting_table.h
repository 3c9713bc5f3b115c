#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/env.h"
#include "app/settings.h"
#include "util/error.h"

namespace debpublish {

// One setting of a run: the variable it is read from, what it means, and how the program treats
// it. The one list of settings: reading, --help, the redaction of secrets and the README's table
// of settings all follow it.
struct SettingRow {
  std::string_view variable;  // as the pipeline sets it
  // Read when `variable` is empty or unset; empty for none.
  std::string_view alternative;
  std::string_view meaning;  // one line, as --help shows it
  // What an unset or empty variable stands for; empty: the empty text.
  std::string_view default_value;
  bool required;  // the run needs a value
  bool secret;    // every printed text hides the value
  std::string Settings::*field;
};

// Every setting, in the order of reading and of every listing: the server's URL first.
std::span<const SettingRow> settingTable();

// Reads the variables of `table` once each, in its order (an alternative only when its variable
// is empty). Fails on the first required setting that is left empty, with
// "VARIABLE is not set: set it to the MEANING".
Result<Settings> readSettings(const EnvLookup& env,
                              std::span<const SettingRow> table = settingTable());

}  // namespace debpublish
