#include "app/settings.h"

#include <utility>

#include "client/url.h"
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

ProxyRules readProxyRules(const EnvLookup& env) {
  return {firstSet(env, "HTTPS_PROXY", "https_proxy"), firstSet(env, "NO_PROXY", "no_proxy")};
}

Result<ClientConfig> readClientConfig(const EnvLookup& env, const Settings& settings) {
  const std::string configured = env("PLUGIN_APT_URL");
  const bool from_env = !configured.empty();
  const std::string text = from_env ? configured : std::string(DEB_PUBLISH_REPO_BASE_URL);
  ClientConfig config;
  if (const std::string cause = checkBaseUrl(text, config.base_url); !cause.empty()) {
    return Failure{
        std::string(from_env ? "invalid PLUGIN_APT_URL " : "invalid built-in server URL ") +
        quote(hideUserinfo(text)) + ": " + cause};
  }
  config.user = settings.apt_username;
  config.password = settings.apt_password;
  config.proxy = readProxyRules(env);
  config.ca_file = env("SSL_CERT_FILE");
  config.ca_dir = env("SSL_CERT_DIR");
  return config;
}

}  // namespace debpublish
