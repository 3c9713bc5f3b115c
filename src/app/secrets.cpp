/*
 * Collects the texts that a run's output must not show and builds a Redactor from them. The secret
 * rows of the setting table supply the values, so marking a new row secret is enough to have it
 * hidden.
 */
#include "app/secrets.h"

#include <string>
#include <vector>

#include "app/setting_table.h"
#include "client/client_config.h"
#include "util/json_string.h"

namespace debpublish {
namespace {

// `escaped` with each "/" written "\/", as some JSON writers do.
std::string withEscapedSlashes(std::string_view escaped) {
  std::string out;
  for (const char c : escaped) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Redactor runRedactor(const Settings& settings) {
  std::vector<std::string> values;
  for (const SettingRow& row : settingTable()) {
    if (row.secret) values.push_back(settings.*row.field);
  }
  // The token is derived from the credentials, so hiding the password alone would not hide it.
  values.push_back(basicToken(settings.apt_username, settings.apt_password));
  std::vector<std::string> secrets;
  for (const std::string& secret : values) {
    const std::string escaped = escapeJsonString(secret);
    // For the secret a/b"c the three forms are a/b"c, a/b\"c and a\/b\"c.
    secrets.insert(secrets.end(), {secret, escaped, withEscapedSlashes(escaped)});
  }
  return Redactor(std::move(secrets));
}

}  // namespace debpublish
