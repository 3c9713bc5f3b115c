#pragma once

#include <string>

#include "app/env.h"
#include "client/client_config.h"
#include "client/proxy.h"
#include "util/result.h"

namespace debpublish {

// The pipeline's settings for a run, each the text of its variable byte for
// byte; an unset variable gives the empty text.
struct Settings {
  std::string repo{};          // PLUGIN_REPO
  std::string gpg_pass{};      // PLUGIN_GPG_PASSWORD
  std::string distro{};        // PLUGIN_DISTRO
  std::string folder{};        // PLUGIN_FOLDER
  std::string apt_username{};  // PLUGIN_APT_USERNAME
  std::string apt_password{};  // PLUGIN_APT_PASSWORD
};

// Reads the six variables once each, in the order of the fields above.
Settings readSettings(const EnvLookup& env);

// The proxy from HTTPS_PROXY (or https_proxy when that is empty or unset) and the bypass list
// from NO_PROXY (or no_proxy).
ProxyRules readProxyRules(const EnvLookup& env);

// The configuration of the run's client: the server's base URL (PLUGIN_APT_URL when it is set
// and not empty, otherwise the one built in), the Basic credentials of `settings`, the proxy and
// the trusted roots (SSL_CERT_FILE, SSL_CERT_DIR). Fails when the chosen base URL is not an
// https URL with a valid host, an optional port and path prefix and nothing else; the error
// shows the URL with its user information as "***".
Result<ClientConfig> readClientConfig(const EnvLookup& env, const Settings& settings);

}  // namespace debpublish
