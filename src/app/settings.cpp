#include "app/settings.h"

#include "client/url.h"
#include "util/quote.h"

namespace debpublish {

Settings readSettings(const EnvLookup& env) {
  Settings settings;
  settings.repo = env("PLUGIN_REPO");
  settings.gpg_pass = env("PLUGIN_GPG_PASSWORD");
  settings.distro = env("PLUGIN_DISTRO");
  settings.folder = env("PLUGIN_FOLDER");
  settings.apt_username = env("PLUGIN_APT_USERNAME");
  settings.apt_password = env("PLUGIN_APT_PASSWORD");
  return settings;
}

Error serverBaseUrl(const EnvLookup& env, std::string& base) {
  const std::string configured = env("PLUGIN_APT_URL");
  const bool from_env = !configured.empty();
  const std::string text = from_env ? configured : std::string(DEB_PUBLISH_REPO_BASE_URL);
  const std::string cause = checkBaseUrl(text, base);
  if (cause.empty()) return {};
  return std::string(from_env ? "invalid PLUGIN_APT_URL " : "invalid built-in server URL ") +
         quote(text) + ": " + cause;
}

}  // namespace debpublish
