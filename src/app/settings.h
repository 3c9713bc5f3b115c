#pragma once

#include <string>

#include "app/env.h"
#include "util/error.h"

namespace debpublish {

// The pipeline's settings for a run, each the text of its variable byte for
// byte; an unset variable gives the empty text.
struct Settings {
  std::string repo;          // PLUGIN_REPO
  std::string gpg_pass;      // PLUGIN_GPG_PASSWORD
  std::string distro;        // PLUGIN_DISTRO
  std::string folder;        // PLUGIN_FOLDER
  std::string apt_username;  // PLUGIN_APT_USERNAME
  std::string apt_password;  // PLUGIN_APT_PASSWORD
};

// Reads the six variables once each, in the order of the fields above.
Settings readSettings(const EnvLookup& env);

// The repository server's base URL: PLUGIN_APT_URL when it is set and not
// empty, otherwise the one built in. Fails when the chosen text is not an
// https URL with a host, an optional port and path prefix and nothing else.
Error serverBaseUrl(const EnvLookup& env, std::string& base);

}  // namespace debpublish
