#include "app/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_config.h"
#include "env_of.h"
#include "util/ascii.h"
#include "util/json_string.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// The settings read from `values`, with the required ones given where `values` leaves them out.
Result<Settings> readWithRequired(std::map<std::string, std::string> values) {
  values.emplace("PLUGIN_REPO", "main");
  values.emplace("PLUGIN_DISTRO", "stable");
  return readSettings(envOf(std::move(values)));
}

// The settings of `values` as readWithRequired reads them, which must read.
Settings settingsOf(std::map<std::string, std::string> values) {
  Result<Settings> settings = readWithRequired(std::move(values));
  EXPECT_TRUE(settings.ok()) << settings.error();
  return settings.ok() ? settings.value() : Settings{};
}

TEST(Settings, ReadsEachTextByteForByteAndEachFlagAndListAsItsKind) {
  const Settings settings = settingsOf({
      {"PLUGIN_APT_URL", "https://repo.example.test/x/"},
      {"PLUGIN_REPO", " main "},
      {"PLUGIN_GPG_PASSWORD", "p\"w\n"},
      {"PLUGIN_DISTRO", "stable"},
      {"PLUGIN_FOLDER", "a/b"},
      {"PLUGIN_APT_USERNAME", "user"},
      {"PLUGIN_VERIFY", "TRUE"},
      {"PLUGIN_PACKAGES", "a*.deb, b?.deb"},
      {"PLUGIN_DEBUG", "False"},
      {"PLUGIN_STORAGE", "filesystem:site"},
      {"PLUGIN_REPLACE", "true"},
      {"PLUGIN_ASYNC", "True"},
      {"https_proxy", "proxy:3128"},
      {"NO_PROXY", ".example.test"},
      {"SSL_CERT_DIR", "/certs"},
  });
  EXPECT_EQ(settings.apt_url, "https://repo.example.test/x/");
  EXPECT_EQ(settings.repo, " main ");
  EXPECT_EQ(settings.gpg_pass, "p\"w\n");
  EXPECT_EQ(settings.distro, "stable");
  EXPECT_EQ(settings.folder, "a/b");
  EXPECT_EQ(settings.apt_username, "user");
  EXPECT_EQ(settings.apt_password, "");
  EXPECT_TRUE(settings.verify);
  EXPECT_EQ(settings.packages.text, "a*.deb, b?.deb");
  EXPECT_EQ(settings.packages.patterns, (std::vector<std::string>{"a*.deb", "b?.deb"}));
  EXPECT_FALSE(settings.debug);
  EXPECT_EQ(settings.storage.kind, StorageName::Kind::Named);
  EXPECT_EQ(settings.storage.name, "filesystem:site");
  EXPECT_TRUE(settings.replace);
  EXPECT_EQ(settingsOf({{"PLUGIN_STORAGE", "local"}}).storage.kind, StorageName::Kind::Local);
  EXPECT_EQ(settingsOf({}).storage.kind, StorageName::Kind::RepositoryS3);
  EXPECT_FALSE(settingsOf({}).replace);
  EXPECT_TRUE(settings.async);
  EXPECT_FALSE(settingsOf({}).async);
  EXPECT_EQ(settings.proxy, "proxy:3128");
  EXPECT_EQ(settings.no_proxy, ".example.test");
  EXPECT_EQ(settings.ca_file, "");
  EXPECT_EQ(settings.ca_dir, "/certs");
}

TEST(Settings, ReadsEachVariableOnceInTheTablesOrder) {
  std::vector<std::string> asked;
  ASSERT_TRUE(readSettings([&asked](const char* name) {
                asked.emplace_back(name);
                const std::string_view variable = name;
                return std::string(variable == "PLUGIN_REPO" || variable == "PLUGIN_DISTRO" ? "x"
                                                                                            : "");
              }).ok());
  // Each variable, then its alternative, row by row; the server's URL first.
  std::vector<std::string> expected;
  for (const SettingRow& row : settingTable()) {
    expected.emplace_back(row.variable);
    if (!row.alternative.empty()) expected.emplace_back(row.alternative);
  }
  EXPECT_EQ(asked, expected);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "PLUGIN_APT_URL");
}

TEST(Settings, TakesTrueOrFalseInAnyLetterCaseOrEmptyForEachFlag) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true},   {"TRUE", true},   {"True", true},   {"tRuE", true},
      {"false", false}, {"FALSE", false}, {"False", false}, {"", false},
  };
  for (const auto& [value, on] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(settingsOf({{"PLUGIN_VERIFY", value}}).verify, on);
    EXPECT_EQ(settingsOf({{"PLUGIN_DEBUG", value}}).debug, on);
    EXPECT_EQ(settingsOf({{"PLUGIN_DRY_RUN", value}}).dry_run, on);
    EXPECT_EQ(settingsOf({{"PLUGIN_JSON", value}}).json, on);
    EXPECT_EQ(flagIsTrue(envOf({{"PLUGIN_JSON", value}}), "PLUGIN_JSON"), on);
    EXPECT_FALSE(settingsOf({{"PLUGIN_DEBUG", value}}).verify);
    EXPECT_FALSE(settingsOf({{"PLUGIN_VERIFY", value}}).debug);
  }
  // A value that no flag takes, which readSettings refuses, is no true flag.
  for (const char* value : {"yes", "1", " true", "true\n"}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(flagIsTrue(envOf({{"PLUGIN_JSON", value}}), "PLUGIN_JSON"));
  }
  EXPECT_FALSE(settingsOf({}).verify);
  EXPECT_FALSE(settingsOf({}).debug);
  EXPECT_FALSE(settingsOf({}).dry_run);
}

TEST(Settings, ReadsACountOfOneOrMoreAndEmptyAsNone) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"1", 1},
      {"2", 2},
      {"05", 5},
      {"10000", limits::kListedVersions},
      {"10001", limits::kListedVersions},
      {"99999999999999999999999", limits::kListedVersions},
  };
  for (const auto& [value, keep] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(settingsOf({{"PLUGIN_KEEP", value}}).keep, keep);
  }
  EXPECT_EQ(settingsOf({}).keep, 0u);
  for (const std::string value : {"0", "-1", "two", "+1", "1 ", "1e3", "000"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(
        readSettings(
            envOf({{"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", "stable"}, {"PLUGIN_KEEP", value}}))
            .error(),
        "PLUGIN_KEEP is " + quote(value) + ": set it to a count of 1 or more, or leave it empty");
  }
}

TEST(Settings, ReadsADurationInSecondsMinutesOrHoursAndTenMinutesForNone) {
  using std::chrono::seconds;
  const struct {
    const char* text;
    seconds expected;
  } cases[] = {
      {"", seconds(600)},    {"90s", seconds(90)}, {"10m", seconds(600)},
      {"2h", seconds(7200)}, {"0s", seconds(0)},   {"999999s", seconds(999999)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(settingsOf({{"PLUGIN_PUBLIC_WAIT", c.text}}).public_wait, c.expected);
  }
  for (const char* refused : {"10", "m", "10 m", "1.5m", "10M", "-1s", "1000000s", "1m30s"}) {
    SCOPED_TRACE(refused);
    const Result<Settings> settings = readSettings(envOf(
        {{"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", "stable"}, {"PLUGIN_PUBLIC_WAIT", refused}}));
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error(), "PLUGIN_PUBLIC_WAIT is " + shownQuoted(refused) +
                                    ": set it to a duration such as 90s or 10m");
  }
}

TEST(Settings, FailsOnAFlagOfAnyOtherValueNamingItQuoted) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"PLUGIN_DRY_RUN", "1"}}, R"(PLUGIN_DRY_RUN is "1": set it to true or false)"},
      {{{"PLUGIN_VERIFY", "yes"}}, R"(PLUGIN_VERIFY is "yes": set it to true or false)"},
      {{{"PLUGIN_DEBUG", " true"}}, R"(PLUGIN_DEBUG is " true": set it to true or false)"},
      {{{"PLUGIN_DEBUG", "true\n"}}, R"(PLUGIN_DEBUG is "true\n": set it to true or false)"},
      {{{"PLUGIN_VERIFY", "\xff\"on\""}},
       R"(PLUGIN_VERIFY is "\xff\"on\"": set it to true or false)"},
      // The first in the table's order.
      {{{"PLUGIN_VERIFY", "0"}, {"PLUGIN_DEBUG", "1"}},
       R"(PLUGIN_VERIFY is "0": set it to true or false)"},
      // A long value is clipped, as every text from outside.
      {{{"PLUGIN_DRY_RUN", std::string(600, 'y')}},
       "PLUGIN_DRY_RUN is \"" + std::string(512, 'y') + "\": set it to true or false"},
  };
  for (const auto& [environment, error] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(readWithRequired(environment).error(), error);
  }
}

TEST(Settings, FailsOnAControlByteInASettingThatAUrlCarriesNamingTheByte) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"PLUGIN_REPO", "main\r\nX-Injected: 1"}},
       R"(PLUGIN_REPO is "main\r\nX-Injected: 1": holds the control byte 0x0d, which no URL )"
       "can carry"},
      {{{"PLUGIN_DISTRO", "stable\t"}},
       R"(PLUGIN_DISTRO is "stable\t": holds the control byte 0x09, which no URL can carry)"},
      {{{"PLUGIN_FOLDER", std::string("a\0b", 3)}},
       R"(PLUGIN_FOLDER is "a\x00b": holds the control byte 0x00, which no URL can carry)"},
      {{{"PLUGIN_STORAGE", "filesystem:\x7f"}},
       R"(PLUGIN_STORAGE is "filesystem:\x7f": holds the control byte 0x7f, which no URL can )"
       "carry"},
      {{{"PLUGIN_STORAGE", "\x1f"}},
       R"(PLUGIN_STORAGE is "\x1f": holds the control byte 0x1f, which no URL can carry)"},
      // The first in the table's order, as every other setting's error.
      {{{"PLUGIN_FOLDER", "\n"}, {"PLUGIN_REPO", "\x01"}},
       R"(PLUGIN_REPO is "\x01": holds the control byte 0x01, which no URL can carry)"},
  };
  for (const auto& [environment, error] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(readWithRequired(environment).error(), error);
  }
  // Bytes that a URL carries percent-encoded, and control bytes of the settings that go into no
  // URL, are taken as they are.
  const Settings taken = settingsOf({{"PLUGIN_REPO", " m%zz?#\x80\xff"},
                                     {"PLUGIN_FOLDER", "a b"},
                                     {"PLUGIN_GPG_PASSWORD", "a\r\nb"},
                                     {"PLUGIN_APT_PASSWORD", "\t"}});
  EXPECT_EQ(taken.repo, " m%zz?#\x80\xff");
  EXPECT_EQ(taken.folder, "a b");
  EXPECT_EQ(taken.gpg_pass, "a\r\nb");
}

TEST(Settings, NamesTheNearestSettingOfAnUnknownName) {
  const std::pair<const char*, const char*> cases[] = {
      // Bytes swapped, left out, added or replaced: at most two edits.
      {"PLUGIN_VERFIY", "PLUGIN_VERIFY"},
      {"PLUGIN_PACKAGE", "PLUGIN_PACKAGES"},
      {"PLUGIN_DRYRUN", "PLUGIN_DRY_RUN"},
      {"PLUGIN_REPOS", "PLUGIN_REPO"},
      {"PLUGIN_DISTROS", "PLUGIN_DISTRO"},
      {"PLUGIN_FOLDR", "PLUGIN_FOLDER"},
      {"PLUGIN_DBG", "PLUGIN_DEBUG"},
      {"PLUGIN_APT_URI", "PLUGIN_APT_URL"},
      // In either letter case.
      {"PLUGIN_Verify", "PLUGIN_VERIFY"},
      {"PLUGIN_dry_run", "PLUGIN_DRY_RUN"},
      // More edits, but the same first five bytes or more after PLUGIN_: the longest such run.
      {"PLUGIN_DISTRIBUTION", "PLUGIN_DISTRO"},
      {"PLUGIN_GPG_PASSPHRASE", "PLUGIN_GPG_PASSWORD"},
      {"PLUGIN_APT_USER", "PLUGIN_APT_USERNAME"},
      {"PLUGIN_DEBUGGING", "PLUGIN_DEBUG"},
      {"PLUGIN_PACKAGE_LIST", "PLUGIN_PACKAGES"},
      // The names that users of similar tools write, in either letter case, before any nearness.
      {"PLUGIN_REPOSITORY", "PLUGIN_REPO"},
      {"PLUGIN_USERNAME", "PLUGIN_APT_USERNAME"},
      {"PLUGIN_PASSWORD", "PLUGIN_APT_PASSWORD"},
      {"PLUGIN_URL", "PLUGIN_APT_URL"},
      {"PLUGIN_PASSPHRASE", "PLUGIN_GPG_PASSWORD"},
      {"plugin_ssl_cert_file", "SSL_CERT_FILE"},
      {"PLUGIN_HTTPS_PROXY", "HTTPS_PROXY"},
      // Nothing near: three edits, four bytes in common.
      {"PLUGIN_REPOSITRY", ""},
      {"PLUGIN_APT_X", ""},
      {"PLUGIN_TOKEN", ""},
      {"PLUGIN_", ""},
      // Only the table's PLUGIN_ variables are near by their bytes.
      {"PLUGIN_HTTPS_PROXI", ""},
  };
  for (const auto& [name, nearest] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nearestSetting(name), nearest);
  }
}

TEST(Settings, NamesEachPluginVariableOutsideTheTableOnceInByteOrder) {
  const std::vector<std::string> lines = ignoredSettings(envOf({
      {"PLUGIN_VERFIY", "true"},
      {"PLUGIN_REPO", "main"},
      {"PLUGIN_TOKEN", ""},
      {"PLUGIN_DISTRIBUTION", "stable"},
      {"PLUGIN_USERNAME", "ci"},
      {"PLUGIN_X\n", "1"},
      {"HTTPS_PROXY", "proxy:3128"},
      {"https_proxy", "proxy:3128"},
      {"PATH", "/bin"},
      {"plugin_verify", "true"},
  }));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "ignoring PLUGIN_DISTRIBUTION: no such setting (did you mean PLUGIN_DISTRO?)",
                "ignoring PLUGIN_TOKEN: no such setting",
                "ignoring PLUGIN_USERNAME: no such setting (did you mean PLUGIN_APT_USERNAME?)",
                "ignoring PLUGIN_VERFIY: no such setting (did you mean PLUGIN_VERIFY?)",
                R"(ignoring "PLUGIN_X\n": no such setting)",
            }));
  // A lookup that lists no names names nothing.
  EXPECT_TRUE(ignoredSettings([](const char*) { return std::string("x"); }).empty());
}

TEST(Settings, FailsOnTheFirstRequiredSettingLeftEmptyWithWhatToPutThere) {
  const struct {
    std::map<std::string, std::string> environment;
    const char* error;
  } cases[] = {
      {{}, "PLUGIN_REPO is not set: set it to the name of the local repository"},
      {{{"PLUGIN_REPO", ""}, {"PLUGIN_DISTRO", "stable"}},
       "PLUGIN_REPO is not set: set it to the name of the local repository"},
      {{{"PLUGIN_REPO", "main"}},
       "PLUGIN_DISTRO is not set: set it to the distribution of the publication, e.g. stable"},
      {{{"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", ""}, {"PLUGIN_FOLDER", "debian"}},
       "PLUGIN_DISTRO is not set: set it to the distribution of the publication, e.g. stable"},
      {{{"PLUGIN_REPO", " "}, {"PLUGIN_DISTRO", "stable"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(readSettings(envOf(c.environment)).error(), c.error);
  }
}

TEST(Settings, NeedsTheRepositoryAndTheDistributionAlone) {
  std::vector<std::string_view> required;
  for (const SettingRow& row : settingTable()) {
    if (row.required) required.push_back(row.variable);
  }
  EXPECT_EQ(required, (std::vector<std::string_view>{"PLUGIN_REPO", "PLUGIN_DISTRO"}));
}

TEST(SettingTable, NamesEachVariableOnceWithItsLowerCaseAsTheOnlyAlternative) {
  std::set<std::string_view> names;
  for (const SettingRow& row : settingTable()) {
    SCOPED_TRACE(row.variable);
    EXPECT_TRUE(names.insert(row.variable).second);
    if (!row.alternative.empty()) {
      EXPECT_TRUE(names.insert(row.alternative).second);
      EXPECT_EQ(row.alternative, asciiLower(row.variable));
    }
    EXPECT_FALSE(row.variable.empty());
    EXPECT_EQ(row.variable.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_"), std::string::npos);
    // One line of --help, which goes on after it with the default.
    EXPECT_FALSE(row.meaning.empty());
    EXPECT_EQ(row.meaning.find('\n'), std::string_view::npos);
    EXPECT_FALSE(row.meaning.ends_with("."));
  }
}

TEST(SettingTable, AnswersEachNameOfOtherToolsWithItsOwnSettingAlone) {
  std::set<std::string> written;
  for (const SettingRow& row : settingTable()) {
    SCOPED_TRACE(row.variable);
    for (std::string_view names = row.written_as; !names.empty();) {
      const std::string name(names.substr(0, names.find(' ')));
      names.remove_prefix(std::min(name.size() + 1, names.size()));
      SCOPED_TRACE(name);
      // Each is named once, by one row, and is no setting: a run reports it and goes on.
      EXPECT_TRUE(written.insert(name).second);
      EXPECT_TRUE(name.starts_with("PLUGIN_"));
      EXPECT_EQ(nearestSetting(name), row.variable);
      EXPECT_EQ(ignoredSettings(envOf({{name, "x"}})),
                (std::vector<std::string>{"ignoring " + name + ": no such setting (did you mean " +
                                          std::string(row.variable) + "?)"}));
    }
  }
}

TEST(SettingTable, TakesEachDefaultAsItsKindAndGivesNoneToARequiredSetting) {
  for (const SettingRow& row : settingTable()) {
    SCOPED_TRACE(row.variable);
    if (row.required) {
      EXPECT_TRUE(row.default_value.empty());
      continue;
    }
    // The row alone, read from an empty environment: its default, parsed as its kind.
    EXPECT_EQ(readSettings(envOf({}), std::span(&row, 1)).error(), "");
  }
}

TEST(SettingTable, HidesTheValueOfEverySecretSettingInEveryText) {
  for (const SettingRow& row : settingTable()) {
    if (!row.secret) continue;
    SCOPED_TRACE(row.variable);
    // A secret is a text: only a text is hidden as it was given.
    ASSERT_TRUE(std::holds_alternative<std::string Settings::*>(row.field));
    const std::string value = "value-of/" + std::string(row.variable);
    const Redactor redactor = runRedactor(settingsOf({{std::string(row.variable), value}}));
    EXPECT_EQ(redactor.redact("a " + value + " " + escapeJsonString(value)), "a *** ***");
  }
}

TEST(Settings, HidesTheTwoPasswordsAndTheBasicToken) {
  std::vector<std::string_view> secret;
  for (const SettingRow& row : settingTable()) {
    if (row.secret) secret.push_back(row.variable);
  }
  EXPECT_EQ(secret, (std::vector<std::string_view>{"PLUGIN_GPG_PASSWORD", "PLUGIN_APT_PASSWORD"}));
  const Redactor redactor = runRedactor(settingsOf({{"PLUGIN_GPG_PASSWORD", "sign/pass"},
                                                    {"PLUGIN_APT_USERNAME", "someone"},
                                                    {"PLUGIN_APT_PASSWORD", "login-pass"}}));
  // base64("someone:login-pass")
  EXPECT_EQ(redactor.redact("sign/pass sign\\/pass login-pass c29tZW9uZTpsb2dpbi1wYXNz someone"),
            "*** *** *** *** someone");
}

struct BaseUrlCase {
  const char* configured;
  const char* base;
  const char* error;
};

TEST(Settings, SplitsThePackagePatternsAtSpacesAndCommas) {
  const Settings settings = settingsOf({{"PLUGIN_PACKAGES", " , \t"}});
  EXPECT_EQ(settings.packages.text, " , \t");
  EXPECT_TRUE(settings.packages.patterns.empty());
  EXPECT_EQ(settingsOf({}).packages.text, "");
  EXPECT_TRUE(settingsOf({}).packages.patterns.empty());
}

TEST(Settings, PutsEachRowsDefaultInPlaceOfAnEmptyValue) {
  const SettingRow rows[] = {
      {"A", "a", "first", "one", false, false, &Settings::repo},
      {"B", "", "second", "true", false, false, &Settings::verify},
      {"C", "", "third", "x*.deb y*.deb", true, false, &Settings::packages},
  };
  const Result<Settings> defaults = readSettings(envOf({{"A", ""}}), rows);
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_EQ(defaults.value().repo, "one");
  EXPECT_TRUE(defaults.value().verify);
  EXPECT_EQ(defaults.value().packages.patterns, (std::vector<std::string>{"x*.deb", "y*.deb"}));
  const Result<Settings> given =
      readSettings(envOf({{"a", "two"}, {"B", "false"}, {"C", "z.deb"}}), rows);
  ASSERT_TRUE(given.ok()) << given.error();
  EXPECT_EQ(given.value().repo, "two");
  EXPECT_FALSE(given.value().verify);
  EXPECT_EQ(given.value().packages.patterns, (std::vector<std::string>{"z.deb"}));
  // The built-in server URL, whatever the build made it, stands in for an empty PLUGIN_APT_URL.
  EXPECT_EQ(settingsOf({{"PLUGIN_APT_URL", ""}}).apt_url, kBuiltInBaseUrl);
}

TEST(Settings, TakesTheServerUrlFromPluginAptUrlOrTheBuiltInOne) {
  const Result<ClientConfig> built_in = clientConfig(settingsOf({}));
  ASSERT_TRUE(built_in.ok()) << built_in.error();
  EXPECT_EQ(built_in.value().base_url, checkBaseUrl(kBuiltInBaseUrl).value());
  EXPECT_EQ(clientConfig(settingsOf({{"PLUGIN_APT_URL", std::string(kBuiltInBaseUrl)}})).error(),
            "");
  const BaseUrlCase cases[] = {
      {"https://repo.example.org:8443/debian-repo///", "https://repo.example.org:8443/debian-repo",
       ""},
      {"http://repo.example.org", "",
       "invalid PLUGIN_APT_URL \"http://repo.example.org\": must be an https URL"},
      {"https://u:secretpw@repo.example.org", "",
       "invalid PLUGIN_APT_URL \"https://***@repo.example.org\": must not hold user information"},
      {"https://u:secretpw@repo.example.org/?x", "",
       "invalid PLUGIN_APT_URL \"https://***@repo.example.org/?x\": must not hold user "
       "information"},
      {"https://[::1", "", R"(invalid PLUGIN_APT_URL "https://[::1": missing "]" in host)"},
  };
  for (const BaseUrlCase& c : cases) {
    SCOPED_TRACE(c.configured);
    const Result<ClientConfig> config =
        clientConfig(settingsOf({{"PLUGIN_APT_URL", c.configured}}));
    EXPECT_EQ(config.error(), c.error);
    if (config.ok()) {
      EXPECT_EQ(config.value().base_url, c.base);
    }
  }
}

struct ProxyEnvCase {
  std::map<std::string, std::string> environment;
  std::string_view proxy;  // chosen for repo.example.org:443
};

TEST(Settings, ReadsTheProxyAndItsBypassListFromTheEnvironment) {
  const ProxyEnvCase cases[] = {
      {{}, ""},
      {{{"HTTP_PROXY", "http://proxy:3128"}, {"http_proxy", "http://proxy:3128"}}, ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "http://proxy:3128"},
      {{{"https_proxy", "http://lower:3128"}}, "http://lower:3128"},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:3128"}}, "http://lower:3128"},
      {{{"HTTPS_PROXY", "http://upper:3128"}, {"https_proxy", "http://lower:3128"}},
       "http://upper:3128"},
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"no_proxy", "example.org"}}, ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"NO_PROXY", ""}, {"no_proxy", "example.org"}}, ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"NO_PROXY", "other.org"}, {"no_proxy", "*"}},
       "http://proxy:3128"},
  };
  for (const ProxyEnvCase& c : cases) {
    std::string variables;
    for (const auto& [name, value] : c.environment) variables += name + "=" + value + " ";
    SCOPED_TRACE(variables);
    const Result<ClientConfig> config = clientConfig(settingsOf(c.environment));
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config.value().proxy.proxyFor("repo.example.org", 443).proxy, c.proxy);
  }
}

TEST(Settings, GiveTheClientItsCredentialsAndTrustedRoots) {
  const auto config = clientConfig(settingsOf({{"PLUGIN_APT_USERNAME", "user"},
                                               {"PLUGIN_APT_PASSWORD", "pw"},
                                               {"SSL_CERT_FILE", "/ca.pem"},
                                               {"SSL_CERT_DIR", "/certs"}}));
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value().user, "user");
  EXPECT_EQ(config.value().password, "pw");
  EXPECT_EQ(config.value().ca_file, "/ca.pem");
  EXPECT_EQ(config.value().ca_dir, "/certs");
}

TEST(Settings, GiveThePublicTreeItsUrlAndProxyAndNoCredentials) {
  using Env = std::map<std::string, std::string>;
  const Env env = {{"PLUGIN_APT_USERNAME", "user"},
                   {"PLUGIN_APT_PASSWORD", "pw"},
                   {"PLUGIN_PUBLIC_URL", "http://apt.example.test/debian/"},
                   {"PLUGIN_SIGNING_KEY", std::string("\x99\x00\x01k", 4)},
                   {"HTTPS_PROXY", "proxy:3128"}};
  const struct {
    const char* name;
    Env changed;
    const char* url;
    const char* proxy;
  } cases[] = {
      {"an http tree, through the proxy",
       {},
       "http://apt.example.test/debian",
       "http://proxy:3128"},
      {"an https tree",
       {{"PLUGIN_PUBLIC_URL", "https://apt.example.test:8443/debian"}},
       "https://apt.example.test:8443/debian",
       "http://proxy:3128"},
      {"a host that NO_PROXY names",
       {{"NO_PROXY", "example.test"}},
       "http://apt.example.test/debian",
       ""},
      {"no proxy", {{"HTTPS_PROXY", ""}}, "http://apt.example.test/debian", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env changed = env;
    for (const auto& [name, value] : c.changed) changed[name] = value;
    const Result<PublicTreeSource> source = publicTreeSource(settingsOf(changed));
    ASSERT_TRUE(source.ok()) << source.error();
    EXPECT_EQ(source.value().url, c.url);
    EXPECT_EQ(source.value().proxy, c.proxy);
  }
  Env with_user = env;
  with_user["PLUGIN_PUBLIC_URL"] = "https://user:secret@apt.example.test/debian";
  EXPECT_EQ(publicTreeSource(settingsOf(with_user)).error(),
            "invalid PLUGIN_PUBLIC_URL \"https://***@apt.example.test/debian\": " +
                checkBaseUrl("https://user:secret@apt.example.test/debian", true).error());
  // The server's own client takes no http.
  Env plain = env;
  plain["PLUGIN_APT_URL"] = "http://repo.example.test";
  EXPECT_EQ(clientConfig(settingsOf(plain)).error(),
            "invalid PLUGIN_APT_URL \"http://repo.example.test\": must be an https URL");
}

}  // namespace
}  // namespace debpublish
