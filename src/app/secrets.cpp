#include "app/secrets.h"

#include <string>
#include <vector>

#include "client/basic_token.h"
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
  std::vector<std::string> secrets;
  for (const std::string& secret :
       {settings.apt_password, basicToken(settings.apt_username, settings.apt_password),
        settings.gpg_pass}) {
    const std::string escaped = escapeJsonString(secret);
    secrets.insert(secrets.end(), {secret, escaped, withEscapedSlashes(escaped)});
  }
  return Redactor(std::move(secrets));
}

}  // namespace debpublish
