#include "app/settings.h"

#include "client/proxy.h"
#include "client/url.h"
#include "util/quote.h"

namespace debpublish {

Result<ClientConfig> clientConfig(const Settings& settings) {
  const bool from_env = !settings.apt_url.empty();
  const std::string text = from_env ? settings.apt_url : std::string(DEB_PUBLISH_REPO_BASE_URL);
  ClientConfig config;
  if (const std::string cause = checkBaseUrl(text, config.base_url); !cause.empty()) {
    return Failure{
        std::string(from_env ? "invalid PLUGIN_APT_URL " : "invalid built-in server URL ") +
        quote(hideUserinfo(text)) + ": " + cause};
  }
  config.user = settings.apt_username;
  config.password = settings.apt_password;
  config.proxy = ProxyRules{settings.proxy, settings.no_proxy};
  config.ca_file = settings.ca_file;
  config.ca_dir = settings.ca_dir;
  return config;
}

}  // namespace debpublish
