#include "app/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/secrets.h"
#include "app/setting_table.h"
#include "env_of.h"

namespace debpublish {
namespace {

// The settings of `values`, with the required ones given where `values` leaves them out.
Settings settingsOf(std::map<std::string, std::string> values) {
  values.emplace("PLUGIN_REPO", "main");
  values.emplace("PLUGIN_DISTRO", "stable");
  Result<Settings> settings = readSettings(envOf(std::move(values)));
  EXPECT_TRUE(settings.ok()) << settings.error();
  return settings.ok() ? settings.value() : Settings{};
}

TEST(Settings, ReadsEachVariableByteForByte) {
  const Settings settings = settingsOf({
      {"PLUGIN_APT_URL", "https://repo.example.test/x/"},
      {"PLUGIN_REPO", " main "},
      {"PLUGIN_GPG_PASSWORD", "p\"w\n"},
      {"PLUGIN_DISTRO", "stable"},
      {"PLUGIN_FOLDER", "a/b"},
      {"PLUGIN_APT_USERNAME", "user"},
      {"PLUGIN_VERIFY", "TRUE"},
      {"PLUGIN_PACKAGES", "a*.deb, b?.deb"},
      {"PLUGIN_DEBUG", " true"},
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
  EXPECT_EQ(settings.verify, "TRUE");
  EXPECT_EQ(settings.packages, "a*.deb, b?.deb");
  EXPECT_EQ(settings.debug, " true");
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
  EXPECT_EQ(asked,
            (std::vector<std::string>{
                "PLUGIN_APT_URL", "PLUGIN_REPO", "PLUGIN_GPG_PASSWORD", "PLUGIN_DISTRO",
                "PLUGIN_FOLDER", "PLUGIN_APT_USERNAME", "PLUGIN_APT_PASSWORD", "PLUGIN_VERIFY",
                "PLUGIN_DRY_RUN", "PLUGIN_PACKAGES", "PLUGIN_DEBUG", "HTTPS_PROXY", "https_proxy",
                "NO_PROXY", "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}));
}

TEST(Settings, TurnsTheCheckAndTheLogOnOnlyForExactlyTrue) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"", false},      {"TRUE", false},   {"True", false},  {"1", false},
      {"yes", false}, {" true", false}, {"true\n", false}, {"false", false},
  };
  for (const auto& [value, on] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(settingsOf({{"PLUGIN_VERIFY", value}}).verifies(), on);
    EXPECT_EQ(settingsOf({{"PLUGIN_DEBUG", value}}).debugs(), on);
    EXPECT_FALSE(settingsOf({{"PLUGIN_DEBUG", value}}).verifies());
    EXPECT_FALSE(settingsOf({{"PLUGIN_VERIFY", value}}).debugs());
  }
  EXPECT_FALSE(settingsOf({}).verifies());
  EXPECT_FALSE(settingsOf({}).debugs());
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

TEST(Settings, TurnsTheDryRunOnOnlyForExactlyTrue) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"", false}, {"TRUE", false}, {"1", false}, {"true ", false},
  };
  for (const auto& [value, dry_run] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(settingsOf({{"PLUGIN_DRY_RUN", value}}).dryRun(), dry_run);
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

TEST(Settings, TakesTheServerUrlFromPluginAptUrlOrTheBuiltInOne) {
  const BaseUrlCase cases[] = {
      {"", "https://localhost", ""},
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

}  // namespace
}  // namespace debpublish
