#include "app/settings.h"

#include <utility>

#include "client/client_config.h"
#include "util/quote.h"

namespace debpublish {

Result<ClientConfig> clientConfig(const Settings& settings) {
  const bool from_env = !settings.apt_url.empty();
  const std::string text = from_env ? settings.apt_url : std::string(DEB_PUBLISH_REPO_BASE_URL);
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
  config.proxy = ProxyRules{settings.proxy, settings.no_proxy};
  config.ca_file = settings.ca_file;
  config.ca_dir = settings.ca_dir;
  return config;
}

}  // namespace debpublish
