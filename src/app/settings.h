#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "client/client_config.h"
#include "requests/routes.h"
#include "util/error.h"
#include "util/redact.h"

namespace debpublish {

// The environment of a run: looks up a variable (an unset one gives the empty text) and lists
// the names of those that are set. A function of a name alone is a lookup that lists no names.
class EnvLookup {
 public:
  using Value = std::function<std::string(const char* name)>;
  using Names = std::function<std::vector<std::string>()>;

  template <typename Lookup>
  requires(!std::same_as<std::decay_t<Lookup>, EnvLookup> &&
           std::is_invocable_r_v<std::string, Lookup&, const char*>)
      EnvLookup(Lookup lookup, Names names = {})  // implicit: a lambda is a lookup
      : value_(std::move(lookup)), names_(std::move(names)) {}

  std::string operator()(const char* name) const { return value_(name); }
  // The names of the variables that are set, in no particular order.
  std::vector<std::string> names() const { return names_ ? names_() : std::vector<std::string>{}; }

 private:
  Value value_;
  Names names_;
};

// The lookup that reads the process environment.
EnvLookup processEnv();

// A list of glob patterns (globMatch) as a setting gives it.
struct PatternList {
  std::string text;                   // as written, for messages
  std::vector<std::string> patterns;  // the patterns of `text` in order (splitPatterns)
};

// The public key that signs the publication, as PLUGIN_SIGNING_KEY gives it.
struct SigningKey {
  std::string binary{};  // the key as binary OpenPGP data (binaryPublicKey); empty for none
};

// The settings of a run, each of the kind of its row in settingTable: a text byte for byte, a
// flag, or a list of patterns. An unset or empty variable gives its row's default; a variable
// with a lower-case alternative reads that one when it is itself empty or unset.
struct Settings {
  std::string apt_url{};       // PLUGIN_APT_URL, kBuiltInBaseUrl when it is empty
  std::string repo{};          // PLUGIN_REPO
  std::string gpg_pass{};      // PLUGIN_GPG_PASSWORD
  std::string distro{};        // PLUGIN_DISTRO
  std::string folder{};        // PLUGIN_FOLDER
  std::string apt_username{};  // PLUGIN_APT_USERNAME
  std::string apt_password{};  // PLUGIN_APT_PASSWORD
  // PLUGIN_VERIFY: check the outcome after the publish and repair what the server lost.
  bool verify = false;
  // PLUGIN_DRY_RUN: read from the server alone and give the plan of what a run would send.
  bool dry_run = false;
  PatternList packages{};  // PLUGIN_PACKAGES
  bool debug = false;      // PLUGIN_DEBUG: the request log on standard error
  bool json = false;       // PLUGIN_JSON: the result as one JSON document on standard output
  std::string proxy{};     // HTTPS_PROXY, proxy
  std::string no_proxy{};  // NO_PROXY, no_proxy
  std::string ca_file{};   // SSL_CERT_FILE
  std::string ca_dir{};    // SSL_CERT_DIR
  StorageName storage{};   // PLUGIN_STORAGE
  // PLUGIN_REPLACE: the add replaces a package of the same version with other content, and the
  // publish a file of its pool that differs.
  bool replace = false;
  // PLUGIN_KEEP: after the add, keep the newest this many versions of each added package (and the
  // one added) and remove the others; 0 keeps every version.
  std::size_t keep = 0;
  // PLUGIN_PUBLIC_URL: the base of the published tree that apt clients read; empty for none.
  std::string public_url{};
  SigningKey signing_key{};  // PLUGIN_SIGNING_KEY
  // PLUGIN_PUBLIC_WAIT: how long the check waits for the public tree to list the packages.
  std::chrono::seconds public_wait{};
  // PLUGIN_ASYNC: the add and the publish run as server tasks, which the run follows to their end.
  bool async = false;
};

// The member of Settings that a row fills; its type is the setting's kind, and each kind has one
// parser (settings.cpp):
//   std::string   text: the value byte for byte
//   bool          flag: "true" or "false" in any letter case, or empty for false; any other
//                 text is an error
//   PatternList   list of patterns: separated by spaces, tabs, line breaks or commas
//   StorageName   name of a storage: storageNamed
//   std::size_t   count: decimal digits alone of a number of 1 or more (one above
//                 limits::kListedVersions counts as that bound), or empty for 0; any other text
//                 is an error
//   SigningKey    an OpenPGP public key: the key itself (an armoured block, or binary data), or
//                 the name of a file of at most limits::kSigningKeyBytes that holds one; a text
//                 that is neither is an error
//   std::chrono::seconds  a duration: decimal digits and "s", "m" or "h" ("90s", "10m", "1h");
//                 any other text is an error
using SettingField =
    std::variant<std::string Settings::*, bool Settings::*, PatternList Settings::*,
                 StorageName Settings::*, std::size_t Settings::*, SigningKey Settings::*,
                 std::chrono::seconds Settings::*>;

// One setting of a run: the variable it is read from, what it means, and how the program treats
// it. The one list of settings: reading, --help, the man page (whose paragraph on each setting
// lives beside its generator, in man/), the redaction of secrets and the pipeline files'
// settings (settings_mirrors writes them) all follow it.
struct SettingRow {
  std::string_view variable;  // as the pipeline sets it
  // Read when `variable` is empty or unset; empty for none.
  std::string_view alternative;
  std::string_view meaning;  // one line, as --help shows it
  // What an unset or empty variable stands for; empty: the empty text.
  std::string_view default_value;
  bool required;  // the run needs a value
  bool secret;    // every printed text hides the value; a text alone may be secret
  SettingField field;
  // Names that users of similar tools write for the setting, separated by spaces, each of which
  // ignoredSettings answers with this setting's variable; empty for none.
  std::string_view written_as = {};
  // The value goes into the path or query of a request, where a control byte cannot go.
  bool in_url = false;
};

// The server's base URL built into the program (DEB_PUBLISH_REPO_BASE_URL): the default of
// PLUGIN_APT_URL.
extern const std::string_view kBuiltInBaseUrl;

// Every setting, in the order of reading and of every listing: the server's URL first.
std::span<const SettingRow> settingTable();

// Reads the variables of `table` once each, in its order (an alternative only when its variable
// is empty), puts each row's default in place of an empty value and parses it as its kind. Fails
// on the first setting that is left empty although required, with
// "VARIABLE is not set: set it to the MEANING", or that its kind does not take, with
// `PLUGIN_DRY_RUN is "1": set it to true or false` (the value through shownQuoted), or that holds
// a control byte although a request URL carries it (PLUGIN_REPO, PLUGIN_DISTRO, PLUGIN_FOLDER,
// PLUGIN_STORAGE), with `PLUGIN_REPO is "a\nb": holds the control byte 0x0a, which no URL can
// carry`; then, when
// PLUGIN_PUBLIC_URL is set without PLUGIN_SIGNING_KEY, with "PLUGIN_PUBLIC_URL is set without
// PLUGIN_SIGNING_KEY: set PLUGIN_SIGNING_KEY to the public key that signs the publication".
Result<Settings> readSettings(const EnvLookup& env,
                              std::span<const SettingRow> table = settingTable());

// Whether the flag `variable` of `env` reads as true, as readSettings reads a flag; false for any
// other value. What a run whose settings could not be read still knows of a flag.
bool flagIsTrue(const EnvLookup& env, const char* variable);

// One line for each variable of `env` whose name starts with "PLUGIN_" and that `table` does not
// hold, in byte order of the names: "ignoring PLUGIN_VERFIY: no such setting (did you mean
// PLUGIN_VERIFY?)", the name through shownPlainOrQuoted, with the nearest of the table's PLUGIN_
// variables (nearestSetting) when one is near, without the parenthesis otherwise.
std::vector<std::string> ignoredSettings(const EnvLookup& env,
                                         std::span<const SettingRow> table = settingTable());

// The variable of `table` that the unknown `name` most likely means, compared in either letter
// case: the one that writes `name` among its names of other tools (SettingRow::written_as);
// failing that, compared after "PLUGIN_", the one of the smallest edit distance (a byte inserted,
// removed, replaced, or two neighbours swapped) when that is at most 2; failing that, the one that
// begins with the longest run of the same bytes, when that run is at least 5 bytes long. The first
// in the table's order of those equally near; empty when none is near.
std::string_view nearestSetting(std::string_view name,
                                std::span<const SettingRow> table = settingTable());

// The configuration of the run's client: the server's base URL, the Basic credentials, the proxy
// and the trusted roots of `settings`, with the bounds of limits.h. Fails when the base URL is
// not an https URL with a valid host, an optional port and path prefix and nothing else, with
// "invalid PLUGIN_APT_URL "URL": CAUSE" ("invalid built-in server URL ..." for kBuiltInBaseUrl);
// the URL shows its user information as "***".
Result<ClientConfig> clientConfig(const Settings& settings);

// Where apt reaches the public tree: PLUGIN_PUBLIC_URL as checkBaseUrl gives it (an http URL
// is taken too; no user information), and the proxy that the run's client takes for its host
// (HTTPS_PROXY unless NO_PROXY names it; empty for none), for either scheme. Fails as
// clientConfig does, with "invalid PLUGIN_PUBLIC_URL "URL": CAUSE".
struct PublicTreeSource {
  std::string url;
  std::string proxy;
};
Result<PublicTreeSource> publicTreeSource(const Settings& settings);

// Hides every secret of a run: the value of each setting that settingTable marks secret and the
// Basic token made from the credentials, each as given and as a JSON string writes it (with "/"
// as is and as "\/").
Redactor runRedactor(const Settings& settings);

}  // namespace debpublish
