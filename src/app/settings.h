#pragma once

#include <string>

#include "client/client_config.h"
#include "util/error.h"

namespace debpublish {

// The settings of a run, each the text of its variable (settingTable) byte for byte; an unset
// variable gives the empty text. A variable with a lower-case alternative reads that one when it
// is itself empty or unset.
struct Settings {
  std::string apt_url{};       // PLUGIN_APT_URL
  std::string repo{};          // PLUGIN_REPO
  std::string gpg_pass{};      // PLUGIN_GPG_PASSWORD
  std::string distro{};        // PLUGIN_DISTRO
  std::string folder{};        // PLUGIN_FOLDER
  std::string apt_username{};  // PLUGIN_APT_USERNAME
  std::string apt_password{};  // PLUGIN_APT_PASSWORD
  std::string verify{};        // PLUGIN_VERIFY
  std::string dry_run{};       // PLUGIN_DRY_RUN
  std::string packages{};      // PLUGIN_PACKAGES
  std::string debug{};         // PLUGIN_DEBUG
  std::string proxy{};         // HTTPS_PROXY, https_proxy
  std::string no_proxy{};      // NO_PROXY, no_proxy
  std::string ca_file{};       // SSL_CERT_FILE
  std::string ca_dir{};        // SSL_CERT_DIR

  // Whether PLUGIN_VERIFY turns on the check after the publish, and the repair of what the server
  // lost: only the exact text "true" does.
  bool verifies() const { return verify == "true"; }
  // Whether PLUGIN_DRY_RUN asks for a run that only reads from the server and prints its plan:
  // only the exact text "true" does.
  bool dryRun() const { return dry_run == "true"; }
  // Whether PLUGIN_DEBUG turns on the request log on standard error: only "true" does.
  bool debugs() const { return debug == "true"; }
};

// The configuration of the run's client: the server's base URL (PLUGIN_APT_URL when it is not
// empty, otherwise the one built in), the Basic credentials, the proxy and the trusted roots of
// `settings`. Fails when the chosen base URL is not an https URL with a valid host, an optional
// port and path prefix and nothing else; the error shows the URL with its user information as
// "***".
Result<ClientConfig> clientConfig(const Settings& settings);

}  // namespace debpublish
