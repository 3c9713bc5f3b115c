#include "app/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "env_of.h"

namespace debpublish {
namespace {

TEST(Settings, ReadsEachVariableByteForByte) {
  const Settings settings = readSettings(envOf({
      {"PLUGIN_REPO", " main "},
      {"PLUGIN_GPG_PASSWORD", "p\"w\n"},
      {"PLUGIN_DISTRO", "stable"},
      {"PLUGIN_FOLDER", "a/b"},
      {"PLUGIN_APT_USERNAME", "user"},
  }));
  EXPECT_EQ(settings.repo, " main ");
  EXPECT_EQ(settings.gpg_pass, "p\"w\n");
  EXPECT_EQ(settings.distro, "stable");
  EXPECT_EQ(settings.folder, "a/b");
  EXPECT_EQ(settings.apt_username, "user");
  EXPECT_EQ(settings.apt_password, "");
}

TEST(Settings, ReadsTheVariablesInTheirOrder) {
  std::vector<std::string> asked;
  readSettings([&asked](const char* name) {
    asked.emplace_back(name);
    return std::string();
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"PLUGIN_REPO", "PLUGIN_GPG_PASSWORD", "PLUGIN_DISTRO",
                                             "PLUGIN_FOLDER", "PLUGIN_APT_USERNAME",
                                             "PLUGIN_APT_PASSWORD"}));
}

TEST(Settings, TurnsTheCheckOnOnlyForExactlyTrue) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"", false},      {"TRUE", false},   {"True", false},  {"1", false},
      {"yes", false}, {" true", false}, {"true\n", false}, {"false", false},
  };
  for (const auto& [value, verify] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(readSwitches(envOf({{"PLUGIN_VERIFY", value}})).verify, verify);
  }
  EXPECT_FALSE(readSwitches(envOf({})).verify);
}

struct BaseUrlCase {
  const char* configured;
  const char* base;
  const char* error;
};

TEST(Settings, ChoosesAndChecksTheServerUrl) {
  const BaseUrlCase cases[] = {
      {"", "https://localhost", ""},
      {"https://repo.example.org", "https://repo.example.org", ""},
      {"https://repo.example.org:8443/debian-repo///", "https://repo.example.org:8443/debian-repo",
       ""},
      {"http://repo.example.org", "",
       "invalid PLUGIN_APT_URL \"http://repo.example.org\": must be an https URL"},
      {"repo.example.org", "", "invalid PLUGIN_APT_URL \"repo.example.org\": must be an https URL"},
      {"https://u:secretpw@repo.example.org", "",
       "invalid PLUGIN_APT_URL \"https://u:***@repo.example.org\": must not hold user information"},
      {"https://exa mple.org", "",
       "invalid PLUGIN_APT_URL \"https://exa mple.org\": has an invalid host"},
      {"https://-repo.example.org", "",
       "invalid PLUGIN_APT_URL \"https://-repo.example.org\": has an invalid host"},
      {"https://999.0.0.1", "",
       "invalid PLUGIN_APT_URL \"https://999.0.0.1\": has an invalid host"},
      {"https://[::1", "", R"(invalid PLUGIN_APT_URL "https://[::1": missing "]" in host)"},
      {"https://[::1]:8443", "https://[::1]:8443", ""},
      {"https://10.0.0.1", "https://10.0.0.1", ""},
      {"https://repo_1.example.org.", "https://repo_1.example.org.", ""},
      {"https://repo.example.org/?x", "",
       "invalid PLUGIN_APT_URL \"https://repo.example.org/?x\": must not hold a query"},
      {"https://repo.example.org/#x", "",
       "invalid PLUGIN_APT_URL \"https://repo.example.org/#x\": must not hold a fragment"},
      {"https:///x", "", "invalid PLUGIN_APT_URL \"https:///x\": must name a host"},
  };
  for (const BaseUrlCase& c : cases) {
    SCOPED_TRACE(c.configured);
    const Result<ClientConfig> config =
        readClientConfig(envOf({{"PLUGIN_APT_URL", c.configured}}), Settings{});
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
    EXPECT_EQ(readProxyRules(envOf(c.environment)).proxyFor("repo.example.org", 443).proxy,
              c.proxy);
  }
}

TEST(Settings, ReadsTheClientsVariablesOnce) {
  std::map<std::string, int> asked;
  const auto config = readClientConfig(
      [&asked](const char* name) {
        ++asked[name];
        return std::string(name) == "SSL_CERT_FILE" ? "/ca.pem" : "";
      },
      Settings{.apt_username = "user", .apt_password = "pw"});
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config.value().ca_file, "/ca.pem");
  EXPECT_EQ(config.value().user, "user");
  EXPECT_EQ(config.value().password, "pw");
  for (const auto& [name, count] : asked) {
    SCOPED_TRACE(name);
    EXPECT_EQ(count, 1);
  }
}

}  // namespace
}  // namespace debpublish
