/*
 * Holds the table of settings and fills a Settings from the environment by walking it. Each row
 * names its variable and points to the Settings member that receives the value, so one loop serves
 * them all without code for a single setting. The order of the rows decides which missing required
 * setting is reported.
 */
#include "app/setting_table.h"

#include <array>
#include <string>
#include <utility>

namespace debpublish {
namespace {

// To add a setting: a field in Settings, a row here, a row in the README's table of settings.
const std::array kSettings = {
    SettingRow{"PLUGIN_APT_URL", "", "the server's base URL", DEB_PUBLISH_REPO_BASE_URL, false,
               false, &Settings::apt_url},
    SettingRow{"PLUGIN_REPO", "", "name of the local repository", "", true, false, &Settings::repo},
    SettingRow{"PLUGIN_GPG_PASSWORD", "", "signing passphrase", "", false, true,
               &Settings::gpg_pass},
    SettingRow{"PLUGIN_DISTRO", "", "distribution of the publication, e.g. stable", "", true, false,
               &Settings::distro},
    SettingRow{"PLUGIN_FOLDER", "", "publishing folder", "", false, false, &Settings::folder},
    SettingRow{"PLUGIN_APT_USERNAME", "", "user name of the Basic credentials", "", false, false,
               &Settings::apt_username},
    SettingRow{"PLUGIN_APT_PASSWORD", "", "password of the Basic credentials", "", false, true,
               &Settings::apt_password},
    SettingRow{"PLUGIN_VERIFY", "", "check and repair the outcome when \"true\"", "", false, false,
               &Settings::verify},
    SettingRow{"PLUGIN_DRY_RUN", "", "check with the server, change nothing, when \"true\"", "",
               false, false, &Settings::dry_run},
    SettingRow{"PLUGIN_PACKAGES", "", "package files to publish, by glob patterns", "", false,
               false, &Settings::packages},
    SettingRow{"PLUGIN_DEBUG", "", "write a request log on standard error when \"true\"", "", false,
               false, &Settings::debug},
    SettingRow{"HTTPS_PROXY", "https_proxy", "proxy for the requests", "", false, false,
               &Settings::proxy},
    SettingRow{"NO_PROXY", "no_proxy", "hosts reached without the proxy", "", false, false,
               &Settings::no_proxy},
    SettingRow{"SSL_CERT_FILE", "", "file of trusted CA certificates", "", false, false,
               &Settings::ca_file},
    SettingRow{"SSL_CERT_DIR", "", "directory of trusted CA certificates", "", false, false,
               &Settings::ca_dir},
};

}  // namespace

// The span refers to the static array, so it stays valid while the program runs and callers need
// not copy the rows.
std::span<const SettingRow> settingTable() { return kSettings; }

Result<Settings> readSettings(const EnvLookup& env, std::span<const SettingRow> table) {
  Settings settings;
  for (const SettingRow& row : table) {
    // The lookup takes a C string and a string_view need not end in a null character, hence the
    // temporary std::string, which lives until the call is done.
    std::string value = env(std::string(row.variable).c_str());
    // Unset and empty count the same here: with HTTPS_PROXY empty, https_proxy is read, but a
    // filled HTTPS_PROXY wins.
    if (value.empty() && !row.alternative.empty())
      value = env(std::string(row.alternative).c_str());
    // This comes after the alternative was tried. With both PLUGIN_REPO and PLUGIN_DISTRO empty,
    // the error names PLUGIN_REPO, whose row comes first, and no later variable is read.
    if (value.empty() && row.required) {
      return Failure{std::string(row.variable) + " is not set: set it to the " +
                     std::string(row.meaning)};
    }
    // The row's member pointer selects the field to set, so two rows with the same pointer would
    // overwrite each other.
    settings.*row.field = std::move(value);
  }
  return settings;
}

}  // namespace debpublish
