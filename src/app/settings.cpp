#include "app/settings.h"

#include <utility>

#include "client/base_url.h"
#include "client/redacted_url.h"
#include "util/quote.h"

namespace debpublish {
namespace {

std::string firstSet(const EnvLookup& env, const char* upper, const char* lower) {
  std::string value = env(upper);
  return value.empty() ? env(lower) : value;
}

}  // namespace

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

Switches readSwitches(const EnvLookup& env) { return {env("PLUGIN_VERIFY") == "true"}; }

ProxyRules readProxyRules(const EnvLookup& env) {
  return {firstSet(env, "HTTPS_PROXY", "https_proxy"), firstSet(env, "NO_PROXY", "no_proxy")};
}

Result<ClientConfig> readClientConfig(const EnvLookup& env, const Settings& settings) {
  const std::string configured = env("PLUGIN_APT_URL");
  const bool from_env = !configured.empty();
  const std::string text = from_env ? configured : std::string(DEB_PUBLISH_REPO_BASE_URL);
  Result<std::string> base_url = checkBaseUrl(text);
  if (!base_url.ok()) {
    return Failure{
        std::string(from_env ? "invalid PLUGIN_APT_URL " : "invalid built-in server URL ") +
        quote(redactedUrl(text)) + ": " + base_url.error()};
  }
  ClientConfig config;
  config.base_url = std::move(base_url.value());
  config.user = settings.apt_username;
  config.password = settings.apt_password;
  config.proxy = readProxyRules(env);
  config.ca_file = env("SSL_CERT_FILE");
  config.ca_dir = env("SSL_CERT_DIR");
  return config;
}

}  // namespace debpublish
