/*
 * Turns environment variables into a typed Settings, and Settings into what the rest of a run
 * needs. readSettings walks the rows of kSettings; the type of the member pointer in a row picks
 * the parseSetting overload that checks and stores the text. clientConfig, publicTreeSource and
 * runRedactor then take the finished Settings, while ignoredSettings and nearestSetting work on
 * the variable names alone. An empty Error means success throughout, and nothing here keeps state
 * between calls.
 */
#include "app/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "package/find_package.h"
#include "util/ascii.h"
#include "util/json_string.h"
#include "util/limits.h"
#include "util/openpgp_key.h"
#include "util/quote.h"

namespace debpublish {

// Must stay above kSettings: the PLUGIN_APT_URL row copies this view as its default while the
// constants of this file are initialised in order.
const std::string_view kBuiltInBaseUrl = DEB_PUBLISH_REPO_BASE_URL;

namespace {

// The parser of each kind of setting (SettingField): sets `value` from `text`, or gives why `text`
// is no value of the kind (the run then ends before any request).
Error parseSetting(const std::string& text, std::string& value) {
  // A text takes every value, so a row of this kind can fail only for being required or for
  // urlPartCause.
  value = text;
  return {};
}
// Letter case does not matter, so "TRUE" sets true, and the empty text sets false. Something like
// "1" or "yes" is an error and leaves `value` as it was.
Error parseSetting(const std::string& text, bool& value) {
  const std::string lower = asciiLower(text);
  if (lower != "true" && lower != "false" && !lower.empty()) return "set it to true or false";
  value = lower == "true";
  return {};
}
// The text is kept beside its patterns because messages quote what the user wrote.
Error parseSetting(const std::string& text, PatternList& value) {
  value = {text, splitPatterns(text)};
  return {};
}
Error parseSetting(const std::string& text, StorageName& value) {
  value = storageNamed(text);
  return {};
}
// Zero doubles as the mark of a bad text: "12x" resets the count to 0 at the "x" and so ends in
// the same error as "0". The empty text also leaves 0 but is accepted, as no limit. Leading zeros
// do no harm: "007" gives 7.
Error parseSetting(const std::string& text, std::size_t& value) {
  // A count above the longest listing a run takes keeps as much as that bound: it saturates.
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      value = 0;
      break;
    }
    // Clamping after each digit, not once at the end, keeps the product small however long the
    // text is, so the count cannot wrap around to a low number.
    value = std::min(value * 10 + static_cast<std::size_t>(c - '0'), limits::kListedVersions);
  }
  if (!text.empty() && value == 0) return "set it to a count of 1 or more, or leave it empty";
  return {};
}
// Tries the text as a key first and as a file name second. The order decides which error the user
// sees: the cause from the key parser is dropped once the text is taken for a file name.
Error parseSetting(const std::string& text, SigningKey& value) {
  value = {};
  if (text.empty()) return {};
  // The key itself, armoured or binary; a text that starts an armoured block is never a file name.
  Result<std::string> inline_key = binaryPublicKey(text);
  if (inline_key.ok()) {
    value.binary = std::move(inline_key.value());
    return {};
  }
  // These two causes return at once, because looking the text up as a file would replace the real
  // reason with a message about a missing file.
  if (text.find("-----BEGIN ") != std::string::npos || inline_key.error() == kPrivateKeyCause) {
    return inline_key.error();
  }
  // The checks on type and size come before the file is opened, so that a directory, a pipe or a
  // huge file is turned down without being read into memory. stat follows symbolic links, so a
  // link to a regular file is accepted.
  struct stat info {};
  if (::stat(text.c_str(), &info) != 0) return "cannot read it as a file: " + systemCause(errno);
  if (!S_ISREG(info.st_mode)) return "cannot read it as a file: not a regular file";
  if (static_cast<std::uintmax_t>(info.st_size) > limits::kSigningKeyBytes) {
    // The shift by 20 bits divides by 1048576, which turns the bound from bytes into MiB.
    return "the file is larger than " + std::to_string(limits::kSigningKeyBytes >> 20) + " MiB";
  }
  std::ifstream in(text, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.eof() && in.fail()) return "cannot read it as a file: " + systemCause(errno);
  Result<std::string> key = binaryPublicKey(content);
  // The private key cause goes back unchanged because readSettings compares it with
  // kPrivateKeyCause; a prefix such as "the file " would defeat that comparison.
  if (!key.ok()) return key.error() == kPrivateKeyCause ? key.error() : "the file " + key.error();
  value.binary = std::move(key.value());
  return {};
}
// Takes digits followed by exactly one unit letter and stores seconds: "10m" becomes 600. The
// empty text gives zero, but readSettings puts the default of the row in first, so an unset
// PLUGIN_PUBLIC_WAIT arrives here as "10m".
Error parseSetting(const std::string& text, std::chrono::seconds& value) {
  constexpr const char* kCause = "set it to a duration such as 90s or 10m";
  value = {};
  if (text.empty()) return {};
  // The index of the first byte that is no digit is also the number of digits. For "90s" it is 2,
  // and 2 + 1 equals the size of 3. "s" gives 0, "90" gives npos, and "10ms" has a byte too many,
  // so all three fail.
  const std::size_t digits = text.find_first_not_of("0123456789");
  // At most six digits: no duration overflows, and none is longer than a pipeline runs.
  if (digits == 0 || digits == std::string::npos || digits > 6 || digits + 1 != text.size()) {
    return kCause;
  }
  // Between one and six digits are certain at this point, so stol neither throws nor overflows.
  const long count = std::stol(text.substr(0, digits));
  switch (text.back()) {
    case 's':
      value = std::chrono::seconds(count);
      return {};
    case 'm':
      value = std::chrono::minutes(count);
      return {};
    case 'h':
      value = std::chrono::hours(count);
      return {};
    default:
      return kCause;
  }
}

// To add a setting: a field in Settings, a row here, its paragraph in man/setting_manuals.cpp,
// then `cmake --build BUILD --target update_settings_mirrors` for the README and pipeline files.
const std::array kSettings = {
    SettingRow{"PLUGIN_APT_URL", "", "the server's base URL", kBuiltInBaseUrl, false, false,
               &Settings::apt_url,
               "PLUGIN_URL PLUGIN_SERVER PLUGIN_SERVER_URL PLUGIN_API_URL PLUGIN_HOST"},
    SettingRow{"PLUGIN_REPO", "", "name of the local repository", "", true, false, &Settings::repo,
               "PLUGIN_REPOSITORY PLUGIN_REPO_NAME", true},
    SettingRow{"PLUGIN_GPG_PASSWORD", "", "signing passphrase", "", false, true,
               &Settings::gpg_pass,
               "PLUGIN_PASSPHRASE PLUGIN_GPG_PASSPHRASE PLUGIN_SIGNING_PASSWORD PLUGIN_GPG_PASS"},
    SettingRow{"PLUGIN_DISTRO", "", "distribution of the publication, e.g. stable", "", true, false,
               &Settings::distro, "PLUGIN_DISTRIBUTION PLUGIN_DIST PLUGIN_SUITE PLUGIN_CODENAME",
               true},
    SettingRow{"PLUGIN_FOLDER", "", "publishing folder", "", false, false, &Settings::folder,
               "PLUGIN_PREFIX PLUGIN_PATH", true},
    SettingRow{"PLUGIN_APT_USERNAME", "", "user name of the Basic credentials", "", false, false,
               &Settings::apt_username, "PLUGIN_USERNAME PLUGIN_USER PLUGIN_LOGIN"},
    SettingRow{"PLUGIN_APT_PASSWORD", "", "password of the Basic credentials", "", false, true,
               &Settings::apt_password, "PLUGIN_PASSWORD PLUGIN_PASS"},
    SettingRow{"PLUGIN_VERIFY", "", "check and repair the outcome when \"true\"", "", false, false,
               &Settings::verify},
    SettingRow{"PLUGIN_DRY_RUN", "", "check with the server, change nothing, when \"true\"", "",
               false, false, &Settings::dry_run},
    SettingRow{"PLUGIN_PACKAGES", "", "package files to publish, by glob patterns", "", false,
               false, &Settings::packages, "PLUGIN_FILES PLUGIN_DEBS PLUGIN_PACKAGE_FILES"},
    SettingRow{"PLUGIN_DEBUG", "", "write a request log on standard error when \"true\"", "", false,
               false, &Settings::debug},
    SettingRow{"PLUGIN_JSON", "", "write the result as one JSON document when \"true\"", "", false,
               false, &Settings::json},
    SettingRow{"PLUGIN_STORAGE",
               "",
               "storage of the publication: local, or as the server names it",
               "",
               false,
               false,
               &Settings::storage,
               {},
               true},
    SettingRow{"PLUGIN_REPLACE", "", "replace a package of the same version when \"true\"", "",
               false, false, &Settings::replace,
               "PLUGIN_FORCE PLUGIN_FORCE_REPLACE PLUGIN_OVERWRITE"},
    SettingRow{"PLUGIN_KEEP", "", "versions of each added package to keep: a count", "", false,
               false, &Settings::keep, "PLUGIN_KEEP_VERSIONS PLUGIN_RETAIN"},
    SettingRow{"PLUGIN_PUBLIC_URL", "", "base URL of the published tree that apt reads", "", false,
               false, &Settings::public_url},
    SettingRow{"PLUGIN_SIGNING_KEY", "", "public key that signs the publication: a file or the key",
               "", false, false, &Settings::signing_key, "PLUGIN_PUBLIC_KEY PLUGIN_GPG_PUBLIC_KEY"},
    SettingRow{"PLUGIN_PUBLIC_WAIT", "",
               "how long to wait until the public tree lists the packages", "10m", false, false,
               &Settings::public_wait},
    SettingRow{"PLUGIN_ASYNC", "", "run the add and the publish as server tasks when \"true\"", "",
               false, false, &Settings::async},
    SettingRow{"HTTPS_PROXY", "https_proxy", "proxy for the requests", "", false, false,
               &Settings::proxy, "PLUGIN_HTTPS_PROXY PLUGIN_PROXY"},
    SettingRow{"NO_PROXY", "no_proxy", "hosts reached without the proxy", "", false, false,
               &Settings::no_proxy, "PLUGIN_NO_PROXY"},
    SettingRow{"SSL_CERT_FILE", "", "file of trusted CA certificates", "", false, false,
               &Settings::ca_file,
               "PLUGIN_SSL_CERT_FILE PLUGIN_CA_FILE PLUGIN_CA_CERT PLUGIN_CACERT"},
    SettingRow{"SSL_CERT_DIR", "", "directory of trusted CA certificates", "", false, false,
               &Settings::ca_dir, "PLUGIN_SSL_CERT_DIR PLUGIN_CA_DIR"},
};

// The start of the names of the program's own settings, whose unknown ones ignoredSettings names.
constexpr std::string_view kPluginPrefix = "PLUGIN_";
// How near an unknown name must be to a setting's to be named after it (nearestSetting).
constexpr std::size_t kNearDistance = 2;
// The shortest shared start that suggests a setting. nearestSetting begins its search one below
// this, so a run of exactly five bytes still counts.
constexpr std::size_t kNearStart = 5;

// `name` after kPluginPrefix, in lower case.
std::string lowerAfterPrefix(std::string_view name) {
  // Cuts by length without looking at the bytes, so callers pass names that start with the prefix.
  // The min keeps substr from throwing on a name shorter than that.
  return asciiLower(name.substr(std::min(name.size(), kPluginPrefix.size())));
}

// The edit distance of `a` and `b`: the fewest bytes inserted, removed or replaced and swaps of two
// neighbouring bytes that make one of the other (each byte edited at most once).
std::size_t editDistance(std::string_view a, std::string_view b) {
  // Rows i - 2, i - 1 and i of the table of distances between the starts of `a` and `b`.
  std::vector<std::size_t> before(b.size() + 1);
  // Three rows are enough because a swap looks back two rows and the other edits only one.
  std::vector<std::size_t> last(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  // Row 0: making the first j bytes of `b` out of nothing takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
      // The last two bytes of both starts are each other's mirror, so one swap on top of the
      // distance before them is a candidate. For "verfiy" and "verify" this holds at i = 5 and j =
      // 5, where before[3] is 0, which gives 1; replacing both bytes would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows without copying: `before` takes the previous row, `last` the one just
    // filled, and `row` the oldest, whose cells the next round overwrites.
    std::swap(before, last);
    std::swap(last, row);
  }
  // The final rotation left the finished row in `last`. With an empty `a` the loop never ran, and
  // row 0 gives the size of `b`.
  return last[b.size()];
}

// `escaped` with each "/" written "\/", as some JSON writers do.
std::string withEscapedSlashes(std::string_view escaped) {
  std::string out;
  for (const char c : escaped) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// Why `value` of `row` cannot go into a request's path or query, for the settings that requests
// carry there byte for byte (their `in_url`; the rest of the URL is percent-encoded as it is
// built): it holds a byte that no URL may hold; empty when it can, or for any other setting.
Error urlPartCause(const SettingRow& row, std::string_view value) {
  if (!row.in_url) return {};
  // The cast matters where char is signed: a byte of 0x80 or above would otherwise reach the test
  // as a negative number.
  const auto control = std::find_if(value.begin(), value.end(), [](char c) {
    return isControlByte(static_cast<unsigned char>(c));
  });
  // Only the first control byte is reported, so "a\nb\t" names 0x0a.
  if (control == value.end()) return {};
  std::string byte = "0x";
  appendHex(byte, static_cast<unsigned char>(*control), 2);
  return "holds the control byte " + byte + ", which no URL can carry";
}

}  // namespace

EnvLookup processEnv() {
  return EnvLookup(
      [](const char* name) {
        // getenv gives a null pointer for an unset variable, from which no std::string may be
        // built. Unset and empty thus look the same to every reader of the lookup.
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
      },
      [] {
        std::vector<std::string> names;
        // environ is an array of "NAME=value" strings that ends with a null pointer; the name is
        // what stands before the first "=".
        for (char** entry = environ; *entry != nullptr; ++entry) {
          const std::string_view variable = *entry;
          names.emplace_back(variable.substr(0, variable.find('=')));
        }
        return names;
      });
}

std::span<const SettingRow> settingTable() { return kSettings; }

bool flagIsTrue(const EnvLookup& env, const char* variable) {
  bool value = false;
  // The order of the operands counts: parseSetting fills `value` before it is read. A text that is
  // no flag gives false here, where readSettings would fail.
  return parseSetting(env(variable), value).empty() && value;
}

// Stops at the first bad row, so table order decides which of several mistakes is reported. For
// each row the value is settled first, from the variable, its alternative, then the default, and
// only then checked.
Result<Settings> readSettings(const EnvLookup& env, std::span<const SettingRow> table) {
  Settings settings;
  for (const SettingRow& row : table) {
    // The lookup needs a null-terminated name, which a string_view does not promise, hence the
    // temporary string.
    std::string value = env(std::string(row.variable).c_str());
    if (value.empty() && !row.alternative.empty())
      value = env(std::string(row.alternative).c_str());
    if (value.empty()) value = row.default_value;
    // Comes after the default, so a required row that had one would never fail here.
    if (value.empty() && row.required) {
      return Failure{std::string(row.variable) + " is not set: set it to the " +
                     std::string(row.meaning)};
    }
    // Looks at the raw text before it is parsed, since the parsed form of a kind need not hold the
    // same bytes.
    Error cause = urlPartCause(row, value);
    if (cause.empty()) {
      // The lambda is instantiated for each member type in SettingField, so a new kind does not
      // compile until it has a parseSetting overload.
      cause =
          std::visit([&](auto member) { return parseSetting(value, settings.*member); }, row.field);
    }
    // This message leaves the value out altogether, unlike the one below, because the value may be
    // the private key itself.
    if (cause == kPrivateKeyCause) {
      return Failure{std::string(row.variable) + " " + cause + ": set it to the public key only"};
    }
    if (!cause.empty()) {
      // Of a key, no more than its first line.
      const bool key = std::holds_alternative<SigningKey Settings::*>(row.field);
      // In kSettings the secret rows are plain texts without in_url, so neither check fails for
      // them and their values do not come this far.
      const std::string shown = key ? value.substr(0, value.find_first_of("\r\n")) : value;
      return Failure{std::string(row.variable) + " is " + shownQuoted(shown) + ": " + cause};
    }
  }
  // Has to wait for the end of the loop: the row of PLUGIN_PUBLIC_URL comes before that of
  // PLUGIN_SIGNING_KEY, so the key is not yet read when the URL is.
  if (!settings.public_url.empty() && settings.signing_key.binary.empty()) {
    return Failure{
        "PLUGIN_PUBLIC_URL is set without PLUGIN_SIGNING_KEY: set PLUGIN_SIGNING_KEY to the "
        "public key that signs the publication"};
  }
  return settings;
}

std::vector<std::string> ignoredSettings(const EnvLookup& env, std::span<const SettingRow> table) {
  std::vector<std::string> names = env.names();
  // The lookup promises no order, so sorting keeps the lines the same from run to run.
  std::sort(names.begin(), names.end());
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    const bool known = std::any_of(table.begin(), table.end(), [&name](const SettingRow& row) {
      return row.variable == name || row.alternative == name;
    });
    // Variables without the prefix belong to other programs and are passed over in silence.
    if (known || !name.starts_with(kPluginPrefix)) continue;
    std::string line = "ignoring " + shownPlainOrQuoted(name) + ": no such setting";
    if (const std::string_view nearest = nearestSetting(name, table); !nearest.empty()) {
      line += " (did you mean " + std::string(nearest) + "?)";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Tries three kinds of likeness, strongest first. The returned view points at the text of a table
// row, so it does not depend on the lifetime of `name`.
std::string_view nearestSetting(std::string_view name, std::span<const SettingRow> table) {
  const std::string lower = asciiLower(name);
  for (const SettingRow& row : table) {
    // Walks the space-separated names by cutting them off the front. PLUGIN_USER is found this way
    // and gives PLUGIN_APT_USERNAME at once, whatever the distances would say.
    for (std::string_view names = row.written_as; !names.empty();) {
      const std::size_t end = std::min(names.find(' '), names.size());
      if (asciiLower(names.substr(0, end)) == lower) return row.variable;
      // The last name has no space after it, so the step past the space is capped at what is left.
      names.remove_prefix(std::min(end + 1, names.size()));
    }
  }
  const std::string unknown = lowerAfterPrefix(name);
  std::string_view nearest;
  // Starts one above the allowed distance, so that the strict comparison below admits 2 and lets
  // the first row win a tie.
  std::size_t nearest_distance = kNearDistance + 1;
  std::size_t longest_start = kNearStart - 1;
  std::string_view longest;
  for (const SettingRow& row : table) {
    if (!row.variable.starts_with(kPluginPrefix)) continue;
    const std::string known = lowerAfterPrefix(row.variable);
    if (const std::size_t distance = editDistance(unknown, known); distance < nearest_distance) {
      nearest_distance = distance;
      nearest = row.variable;
    }
    // Measures the shared start. PLUGIN_PUBLIC_WAITING is three edits from PLUGIN_PUBLIC_WAIT, too
    // far for a distance match, but the 11 bytes of "public_wait" are shared and beat the 7 shared
    // with "public_url".
    const auto [at_unknown, at_known] =
        std::mismatch(unknown.begin(), unknown.end(), known.begin(), known.end());
    if (const auto start = static_cast<std::size_t>(at_unknown - unknown.begin());
        start > longest_start) {
      longest_start = start;
      longest = row.variable;
    }
  }
  return nearest.empty() ? longest : nearest;
}

Result<ClientConfig> clientConfig(const Settings& settings) {
  Result<std::string> base_url = checkBaseUrl(settings.apt_url);
  if (!base_url.ok()) {
    const bool built_in = settings.apt_url == kBuiltInBaseUrl;
    // The URL goes through redactedUrl before it is quoted, so user information in it does not
    // reach the message.
    return Failure{
        std::string(built_in ? "invalid built-in server URL " : "invalid PLUGIN_APT_URL ") +
        shownQuoted(redactedUrl(settings.apt_url)) + ": " + base_url.error()};
  }
  ClientConfig config;
  config.base_url = std::move(base_url.value());
  if (settings.apt_url == kBuiltInBaseUrl) {
    config.unreached_hint = "PLUGIN_APT_URL is not set, so the built-in URL " +
                            shownQuoted(kBuiltInBaseUrl) + " was used";
  }
  config.user = settings.apt_username;
  config.password = settings.apt_password;
  config.proxy = ProxyRules{settings.proxy, settings.no_proxy};
  config.ca_file = settings.ca_file;
  config.ca_dir = settings.ca_dir;
  return config;
}

Result<PublicTreeSource> publicTreeSource(const Settings& settings) {
  Result<std::string> base_url = checkBaseUrl(settings.public_url, true);
  if (!base_url.ok()) {
    return Failure{"invalid PLUGIN_PUBLIC_URL " + shownQuoted(redactedUrl(settings.public_url)) +
                   ": " + base_url.error()};
  }
  PublicTreeSource source{std::move(base_url.value()), {}};
  // The proxy is chosen for the checked URL in `source`, not for the text of the setting. An error
  // in the proxy rules fails the whole call, even though the URL itself was good.
  ProxyRules::Choice choice = ProxyRules{settings.proxy, settings.no_proxy}.proxyForUrl(source.url);
  if (!choice.error.empty()) return Failure{std::move(choice.error)};
  source.proxy = std::move(choice.proxy);
  return source;
}

Redactor runRedactor(const Settings& settings) {
  std::vector<std::string> values;
  for (const SettingRow& row : settingTable()) {
    // std::get throws unless the member is a std::string, so a row of another kind must not be
    // marked secret.
    if (row.secret) values.push_back(settings.*std::get<std::string Settings::*>(row.field));
  }
  values.push_back(basicToken(settings.apt_username, settings.apt_password));
  // HTTPS_PROXY is not marked secret, as its host may be shown; only the credentials inside it are
  // added.
  for (std::string& credential : proxyCredentials(settings.proxy)) {
    values.push_back(std::move(credential));
  }
  std::vector<std::string> secrets;
  for (const std::string& secret : values) {
    const std::string escaped = escapeJsonString(secret);
    // A secret may surface raw or inside JSON. For a password a/b"c the three forms are a/b"c,
    // a/b\"c and a\/b\"c.
    secrets.insert(secrets.end(), {secret, escaped, withEscapedSlashes(escaped)});
  }
  return Redactor(std::move(secrets));
}

}  // namespace debpublish
