#include "app/settings.h"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "package/find_package.h"
#include "util/json_string.h"
#include "util/quote.h"

namespace debpublish {

const std::string_view kBuiltInBaseUrl = DEB_PUBLISH_REPO_BASE_URL;

namespace {

// The parser of each kind of setting (SettingField).
void parseSetting(const std::string& text, std::string& value) { value = text; }
void parseSetting(const std::string& text, bool& value) { value = text == "true"; }
void parseSetting(const std::string& text, PatternList& value) {
  value = {text, splitPatterns(text)};
}

// To add a setting: a field in Settings, a row here, a row in the README's table of settings.
const std::array kSettings = {
    SettingRow{"PLUGIN_APT_URL", "", "the server's base URL", kBuiltInBaseUrl, false, false,
               &Settings::apt_url,
               R"(The server's base URL, for example
.BR \%https://repo.example.test:8443/debian\-repo .
An
.B https
URL with a valid host, an optional port and path prefix,
and no user information, query or fragment; trailing
.B /
are removed.)"},
    SettingRow{"PLUGIN_REPO", "", "name of the local repository", "", true, false, &Settings::repo,
               "The name of the local repository."},
    SettingRow{"PLUGIN_GPG_PASSWORD", "", "signing passphrase", "", false, true,
               &Settings::gpg_pass,
               "The signing passphrase; it is sent only in the publish request's body."},
    SettingRow{"PLUGIN_DISTRO", "", "distribution of the publication, e.g. stable", "", true, false,
               &Settings::distro,
               R"(The distribution of the publication, for example
.BR stable .)"},
    SettingRow{"PLUGIN_FOLDER", "", "publishing folder", "", false, false, &Settings::folder,
               R"(The publishing folder; a
.B /
in it adds a path segment.)"},
    SettingRow{"PLUGIN_APT_USERNAME", "", "user name of the Basic credentials", "", false, false,
               &Settings::apt_username,
               "The user name of the Basic credentials, sent with every request in the "
               "Authorization header."},
    SettingRow{"PLUGIN_APT_PASSWORD", "", "password of the Basic credentials", "", false, true,
               &Settings::apt_password,
               "The password of the Basic credentials, sent with every request in the "
               "Authorization header."},
    SettingRow{"PLUGIN_VERIFY", "", "check and repair the outcome when \"true\"", "", false, false,
               &Settings::verify,
               R"(.B true
checks, after the publish, that the repository holds each added package,
and looks once more 3 seconds later.
It repairs what the server lost (the requests again from the start
when a package was lost, the publish alone after a status of 500 or above
or a broken connection) until a publish succeeds,
with a random wait from 1 second to the smaller of 30 seconds and
2^k seconds before the k-th repeat;
no repeat begins more than 5 minutes after the first failure.
Any other value leaves the check off.)"},
    SettingRow{"PLUGIN_DRY_RUN", "", "check with the server, change nothing, when \"true\"", "",
               false, false, &Settings::dry_run,
               R"(.B true
checks with the server and changes nothing: it asks for the repository
.RB ( "GET /api/repos/REPO" )
and the publications
.RB ( "GET /api/publish" ),
checks that the publication exists, is of source kind
.B local
and publishes the repository, prints what a run would send and exits 0.)"},
    SettingRow{"PLUGIN_PACKAGES", "", "package files to publish, by glob patterns", "", false,
               false, &Settings::packages,
               R"(Patterns of the package files to publish together, separated by spaces or commas:
.BR * ,
.B ?
and
.B [...]
as in shell globs, matched against the working directory's entry names.
Every match is published once, in byte order, in one upload, one add and one publish;
the upload directory is named after the first.
When no entry matches, the run fails before any request.
Unset or empty: the first
.B *.deb
in byte order alone.)"},
    SettingRow{"PLUGIN_DEBUG", "", "write a request log on standard error when \"true\"", "", false,
               false, &Settings::debug,
               R"(.B true
writes a line on standard error for each request as it ends
(method, URL, status, bytes sent and received, time, and whether the connection was new),
each repair decision and wait, and which package was chosen when several match
.BR *.deb .
Secrets are hidden.)"},
    SettingRow{"HTTPS_PROXY", "https_proxy", "proxy for the requests", "", false, false,
               &Settings::proxy,
               R"(The proxy:
.BR http ,
.BR https ,
.B socks5
or
.BR socks5h ;
a bare
.I host:port
is
.BR http .)"},
    SettingRow{"NO_PROXY", "no_proxy", "hosts reached without the proxy", "", false, false,
               &Settings::no_proxy,
               R"(Hosts,
.IR .domains ,
.IR *.domains ,
addresses and CIDR ranges, each with an optional
.IR :port ,
that bypass the proxy;
.B *
for all.)"},
    SettingRow{"SSL_CERT_FILE", "", "file of trusted CA certificates", "", false, false,
               &Settings::ca_file,
               "A file of trusted CA certificates that replaces the system's default file: a "
               "regular file, or a link to one, of at most 16 MiB."},
    SettingRow{"SSL_CERT_DIR", "", "directory of trusted CA certificates", "", false, false,
               &Settings::ca_dir,
               "A directory of trusted CA certificates that replaces the system's default "
               "directory; each of its files that the lookup opens must be a regular file, or a "
               "link to one, of at most 16 MiB."},
};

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

EnvLookup processEnv() {
  return [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
}

std::span<const SettingRow> settingTable() { return kSettings; }

Result<Settings> readSettings(const EnvLookup& env, std::span<const SettingRow> table) {
  Settings settings;
  for (const SettingRow& row : table) {
    std::string value = env(std::string(row.variable).c_str());
    if (value.empty() && !row.alternative.empty())
      value = env(std::string(row.alternative).c_str());
    if (value.empty()) value = row.default_value;
    if (value.empty() && row.required) {
      return Failure{std::string(row.variable) + " is not set: set it to the " +
                     std::string(row.meaning)};
    }
    std::visit([&](auto member) { parseSetting(value, settings.*member); }, row.field);
  }
  return settings;
}

Result<ClientConfig> clientConfig(const Settings& settings) {
  Result<std::string> base_url = checkBaseUrl(settings.apt_url);
  if (!base_url.ok()) {
    const bool built_in = settings.apt_url == kBuiltInBaseUrl;
    return Failure{
        std::string(built_in ? "invalid built-in server URL " : "invalid PLUGIN_APT_URL ") +
        shownQuoted(redactedUrl(settings.apt_url)) + ": " + base_url.error()};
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

Redactor runRedactor(const Settings& settings) {
  std::vector<std::string> values;
  for (const SettingRow& row : settingTable()) {
    if (row.secret) values.push_back(settings.*std::get<std::string Settings::*>(row.field));
  }
  values.push_back(basicToken(settings.apt_username, settings.apt_password));
  for (std::string& credential : proxyCredentials(settings.proxy)) {
    values.push_back(std::move(credential));
  }
  std::vector<std::string> secrets;
  for (const std::string& secret : values) {
    const std::string escaped = escapeJsonString(secret);
    secrets.insert(secrets.end(), {secret, escaped, withEscapedSlashes(escaped)});
  }
  return Redactor(std::move(secrets));
}

}  // namespace debpublish
