#include "client/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace debpublish {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

EnvLookup lookupIn(const Environment& environment) {
  return [&environment](const char* name) {
    const auto found = environment.find(std::string_view(name));
    return found == environment.end() ? std::string() : found->second;
  };
}

struct ProxyCase {
  Environment environment;
  std::string_view hostname;
  int port;
  std::string_view proxy;
  std::string_view error;
};

void expectChoices(const ProxyCase* begin, const ProxyCase* end) {
  for (const ProxyCase* c = begin; c != end; ++c) {
    std::string variables;
    for (const auto& [name, value] : c->environment) variables += name + "=" + value + " ";
    SCOPED_TRACE(variables + std::string(c->hostname) + ":" + std::to_string(c->port));
    const ProxyRules::Choice choice =
        ProxyRules::fromEnv(lookupIn(c->environment)).proxyFor(c->hostname, c->port);
    EXPECT_EQ(choice.proxy, c->proxy);
    EXPECT_EQ(choice.error, c->error);
  }
}

TEST(ProxyRules, ReadsTheProxyFromTheEnvironment) {
  const ProxyCase cases[] = {
      {{}, "repo.example.org", 443, "", ""},
      {{{"HTTP_PROXY", "http://proxy:3128"}, {"http_proxy", "http://proxy:3128"}},
       "repo.example.org",
       443,
       "",
       ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "repo.example.org", 443, "http://proxy:3128", ""},
      {{{"https_proxy", "http://lower:3128"}}, "repo.example.org", 443, "http://lower:3128", ""},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:3128"}},
       "repo.example.org",
       443,
       "http://lower:3128",
       ""},
      {{{"HTTPS_PROXY", "http://upper:3128"}, {"https_proxy", "http://lower:3128"}},
       "repo.example.org",
       443,
       "http://upper:3128",
       ""},
  };
  expectChoices(std::begin(cases), std::end(cases));
}

TEST(ProxyRules, WritesTheProxyUrlForLibcurl) {
  const ProxyCase cases[] = {
      {{{"HTTPS_PROXY", "127.0.0.1:3128"}}, "repo.example.org", 443, "http://127.0.0.1:3128", ""},
      {{{"HTTPS_PROXY", "user:pw@proxy:3128"}},
       "repo.example.org",
       443,
       "http://user:pw@proxy:3128",
       ""},
      {{{"HTTPS_PROXY", "HTTP://proxy"}}, "repo.example.org", 443, "http://proxy", ""},
      {{{"HTTPS_PROXY", "HTTPS://u:p@proxy:8443"}},
       "repo.example.org",
       443,
       "https://u:p@proxy:8443",
       ""},
      {{{"HTTPS_PROXY", "socks5://u:p@proxy:1080"}},
       "repo.example.org",
       443,
       "socks5h://u:p@proxy:1080",
       ""},
      {{{"HTTPS_PROXY", "SOCKS5://[::1]:1080"}},
       "repo.example.org",
       443,
       "socks5h://[::1]:1080",
       ""},
      {{{"HTTPS_PROXY", "ftp://proxy:21"}},
       "repo.example.org",
       443,
       "",
       R"(unsupported proxy scheme "ftp")"},
      {{{"HTTPS_PROXY", "Socks4://proxy"}},
       "repo.example.org",
       443,
       "",
       R"(unsupported proxy scheme "Socks4")"},
      {{{"HTTPS_PROXY", "socks5h://proxy"}},
       "repo.example.org",
       443,
       "",
       R"(unsupported proxy scheme "socks5h")"},
      {{{"HTTPS_PROXY", "\t://proxy"}},
       "repo.example.org",
       443,
       "",
       R"(unsupported proxy scheme "\t")"},
  };
  expectChoices(std::begin(cases), std::end(cases));
}

TEST(ProxyRules, NeverProxiesLoopback) {
  const ProxyCase cases[] = {
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "localhost", 443, "", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "LocalHost", 443, "", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "repo.localhost", 8443, "", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "127.0.0.1", 443, "", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "127.255.3.4", 443, "", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "::1", 443, "", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "0:0:0:0:0:0:0:1", 443, "", ""},
      {{{"HTTPS_PROXY", "ftp://proxy"}}, "localhost", 443, "", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "localhost.example", 443, "http://proxy:3128", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "mylocalhost", 443, "http://proxy:3128", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "128.0.0.1", 443, "http://proxy:3128", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "::2", 443, "http://proxy:3128", ""},
  };
  expectChoices(std::begin(cases), std::end(cases));
}

TEST(ProxyRules, BypassesHostsThatNoProxyNames) {
  const auto with = [](std::string no_proxy) {
    return Environment{{"HTTPS_PROXY", "http://proxy:3128"}, {"NO_PROXY", std::move(no_proxy)}};
  };
  const std::string_view kProxy = "http://proxy:3128";
  const ProxyCase cases[] = {
      {with("*"), "repo.example.org", 443, "", ""},
      {with("other.org, *"), "repo.example.org", 443, "", ""},
      {with("example.org"), "example.org", 443, "", ""},
      {with("example.org"), "repo.example.org", 443, "", ""},
      {with("example.org"), "badexample.org", 443, kProxy, ""},
      {with("repo.example.org"), "example.org", 443, kProxy, ""},
      {with(".example.org"), "repo.example.org", 443, "", ""},
      {with(".example.org"), "example.org", 443, kProxy, ""},
      {with("*.example.org"), "a.b.example.org", 443, "", ""},
      {with("*.example.org"), "example.org", 443, kProxy, ""},
      {with(" other.org ,, Example.ORG "), "repo.example.org", 443, "", ""},
      {with("example.org"), "REPO.Example.org", 443, "", ""},
      {with("example.org:8443"), "repo.example.org", 8443, "", ""},
      {with("example.org:8443"), "repo.example.org", 443, kProxy, ""},
      {with("example.org:x"), "repo.example.org", 443, kProxy, ""},
      {with("10.0.0.0/8"), "10.1.2.3", 443, "", ""},
      {with("10.0.0.0/8"), "11.0.0.1", 443, kProxy, ""},
      {with("10.0.0.0/8"), "10.example", 443, kProxy, ""},
      {with("192.168.1.0/24"), "192.168.1.255", 443, "", ""},
      {with("192.168.1.0/24"), "192.168.2.0", 443, kProxy, ""},
      {with("192.168.1.128/25"), "192.168.1.127", 443, kProxy, ""},
      {with("192.168.1.128/25"), "192.168.1.200", 443, "", ""},
      {with("fd00::/7"), "fdff::1", 443, "", ""},
      {with("fd00::/7"), "fb00::1", 443, kProxy, ""},
      {with("10.0.0.0/33"), "10.0.0.1", 443, kProxy, ""},
      {with("0.0.0.0/0"), "203.0.113.9", 443, "", ""},
      {with("10.1.2.3"), "10.1.2.3", 443, "", ""},
      {with("10.1.2.3"), "10.1.2.4", 443, kProxy, ""},
      {with("10.1.2.3:8443"), "10.1.2.3", 443, kProxy, ""},
      {with("0.0.1"), "10.0.0.1", 443, kProxy, ""},
      {with("2001:db8::/32"), "2001:db8:1::1", 443, "", ""},
      {with("2001:db8::/32"), "2001:db9::1", 443, kProxy, ""},
      {with("2001:db8::/32"), "10.0.0.1", 443, kProxy, ""},
      {with("2001:DB8::1"), "2001:db8::1", 443, "", ""},
      {with("[2001:db8::1]"), "2001:db8::1", 443, "", ""},
      {with("[2001:db8::1]:8443"), "2001:db8::1", 8443, "", ""},
      {with("[2001:db8::1]:8443"), "2001:db8::1", 443, kProxy, ""},
      {with("example.org"), "other.org", 443, kProxy, ""},
      {with(""), "repo.example.org", 443, kProxy, ""},
  };
  expectChoices(std::begin(cases), std::end(cases));
}

TEST(ProxyRules, ReadsLowerCaseNoProxyOnlyWhenTheUpperCaseOneIsEmpty) {
  const ProxyCase cases[] = {
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"no_proxy", "example.org"}},
       "repo.example.org",
       443,
       "",
       ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"NO_PROXY", ""}, {"no_proxy", "example.org"}},
       "repo.example.org",
       443,
       "",
       ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"NO_PROXY", "other.org"}, {"no_proxy", "*"}},
       "repo.example.org",
       443,
       "http://proxy:3128",
       ""},
      {{{"HTTPS_PROXY", "ftp://proxy"}, {"NO_PROXY", "example.org"}},
       "repo.example.org",
       443,
       "",
       ""},
  };
  expectChoices(std::begin(cases), std::end(cases));
}

TEST(ProxyRules, ReadsTheEnvironmentOnceWhenMade) {
  Environment environment{{"HTTPS_PROXY", "http://first:3128"}};
  const ProxyRules rules = ProxyRules::fromEnv(lookupIn(environment));
  environment["HTTPS_PROXY"] = "http://second:3128";
  environment["NO_PROXY"] = "*";
  EXPECT_EQ(rules.proxyFor("repo.example.org", 443).proxy, "http://first:3128");
}

}  // namespace
}  // namespace debpublish
