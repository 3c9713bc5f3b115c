#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/client_config.h"

namespace debpublish {
namespace {

constexpr std::string_view kProxy = "http://proxy:3128";

struct ProxyCase {
  std::string setting;   // the proxy as configured
  std::string no_proxy;  // the bypass list
  std::string_view hostname;
  int port;
  std::string_view proxy;  // what libcurl is given
  std::string_view error = {};
};

// A row for a request to repo.example.org:443 with no bypass list.
ProxyCase viaProxy(std::string setting, std::string_view proxy, std::string_view error = {}) {
  return {std::move(setting), "", "repo.example.org", 443, proxy, error};
}

// A row for kProxy with the bypass list `no_proxy`.
ProxyCase bypassing(std::string no_proxy, std::string_view hostname, int port,
                    std::string_view proxy) {
  return {std::string(kProxy), std::move(no_proxy), hostname, port, proxy};
}

void expectChoices(const ProxyCase* begin, const ProxyCase* end) {
  for (const ProxyCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->setting + " NO_PROXY=" + c->no_proxy + " " + std::string(c->hostname) + ":" +
                 std::to_string(c->port));
    const ProxyRules::Choice choice =
        ProxyRules(c->setting, c->no_proxy).proxyFor(c->hostname, c->port);
    EXPECT_EQ(choice.proxy, c->proxy);
    EXPECT_EQ(choice.error, c->error);
  }
}

TEST(ProxyRules, WritesTheProxyUrlForLibcurl) {
  const ProxyCase cases[] = {
      viaProxy("", ""),
      viaProxy("http://proxy:3128", "http://proxy:3128"),
      viaProxy("127.0.0.1:3128", "http://127.0.0.1:3128"),
      viaProxy("user:pw@proxy:3128", "http://user:pw@proxy:3128"),
      viaProxy("HTTP://proxy", "http://proxy"),
      viaProxy("HTTPS://u:p@proxy:8443", "https://u:p@proxy:8443"),
      viaProxy("socks5://u:p@proxy:1080", "socks5h://u:p@proxy:1080"),
      viaProxy("SOCKS5://[::1]:1080", "socks5h://[::1]:1080"),
      viaProxy("socks5h://proxy", "socks5h://proxy"),
      viaProxy("ftp://proxy:21", "", R"(unsupported proxy scheme "ftp")"),
      viaProxy("Socks4://proxy", "", R"(unsupported proxy scheme "Socks4")"),
      viaProxy("\t://proxy", "", R"(unsupported proxy scheme "\t")"),
  };
  expectChoices(std::begin(cases), std::end(cases));
}

TEST(ProxyRules, NeverProxiesLoopback) {
  const ProxyCase cases[] = {
      bypassing("", "localhost", 443, ""),
      bypassing("", "LocalHost", 443, ""),
      bypassing("", "repo.localhost", 8443, ""),
      bypassing("", "127.0.0.1", 443, ""),
      bypassing("", "127.255.3.4", 443, ""),
      bypassing("", "::1", 443, ""),
      bypassing("", "0:0:0:0:0:0:0:1", 443, ""),
      {"ftp://proxy", "", "localhost", 443, ""},
      bypassing("", "localhost.example", 443, kProxy),
      bypassing("", "mylocalhost", 443, kProxy),
      bypassing("", "128.0.0.1", 443, kProxy),
      bypassing("", "::2", 443, kProxy),
  };
  expectChoices(std::begin(cases), std::end(cases));
}

TEST(ProxyRules, BypassesHostsThatNoProxyNames) {
  const ProxyCase cases[] = {
      bypassing("*", "repo.example.org", 443, ""),
      bypassing("other.org, *", "repo.example.org", 443, ""),
      bypassing("example.org", "example.org", 443, ""),
      bypassing("example.org", "repo.example.org", 443, ""),
      bypassing("example.org", "badexample.org", 443, kProxy),
      bypassing("repo.example.org", "example.org", 443, kProxy),
      bypassing(".example.org", "repo.example.org", 443, ""),
      bypassing(".example.org", "example.org", 443, kProxy),
      bypassing("*.example.org", "a.b.example.org", 443, ""),
      bypassing("*.example.org", "example.org", 443, kProxy),
      bypassing(" other.org ,, Example.ORG ", "repo.example.org", 443, ""),
      bypassing("example.org", "REPO.Example.org", 443, ""),
      bypassing("example.org:8443", "repo.example.org", 8443, ""),
      bypassing("example.org:8443", "repo.example.org", 443, kProxy),
      bypassing("example.org:x", "repo.example.org", 443, kProxy),
      bypassing("10.0.0.0/8", "10.1.2.3", 443, ""),
      bypassing("10.0.0.0/8", "11.0.0.1", 443, kProxy),
      bypassing("10.0.0.0/8", "10.example", 443, kProxy),
      bypassing("192.168.1.0/24", "192.168.1.255", 443, ""),
      bypassing("192.168.1.0/24", "192.168.2.0", 443, kProxy),
      bypassing("192.168.1.128/25", "192.168.1.127", 443, kProxy),
      bypassing("192.168.1.128/25", "192.168.1.200", 443, ""),
      bypassing("fd00::/7", "fdff::1", 443, ""),
      bypassing("fd00::/7", "fb00::1", 443, kProxy),
      bypassing("10.0.0.0/33", "10.0.0.1", 443, kProxy),
      bypassing("0.0.0.0/0", "203.0.113.9", 443, ""),
      bypassing("10.1.2.3", "10.1.2.3", 443, ""),
      bypassing("10.1.2.3", "10.1.2.4", 443, kProxy),
      bypassing("10.1.2.3:8443", "10.1.2.3", 443, kProxy),
      bypassing("0.0.1", "10.0.0.1", 443, kProxy),
      bypassing("2001:db8::/32", "2001:db8:1::1", 443, ""),
      bypassing("2001:db8::/32", "2001:db9::1", 443, kProxy),
      bypassing("2001:db8::/32", "10.0.0.1", 443, kProxy),
      bypassing("2001:DB8::1", "2001:db8::1", 443, ""),
      bypassing("[2001:db8::1]", "2001:db8::1", 443, ""),
      bypassing("[2001:db8::1]:8443", "2001:db8::1", 8443, ""),
      bypassing("[2001:db8::1]:8443", "2001:db8::1", 443, kProxy),
      bypassing("example.org", "other.org", 443, kProxy),
      bypassing("", "repo.example.org", 443, kProxy),
      {"ftp://proxy", "example.org", "repo.example.org", 443, ""},
  };
  expectChoices(std::begin(cases), std::end(cases));
}

struct CredentialsCase {
  std::string_view setting;
  std::vector<std::string> credentials;
};

TEST(ProxyCredentials, AreTheUserAndPasswordAsWrittenAndDecoded) {
  const CredentialsCase cases[] = {
      {"http://pu:SECRET@127.0.0.1:99999", {"pu", "pu", "SECRET", "SECRET"}},
      {"http://pu:SECRET@[::1", {"pu", "pu", "SECRET", "SECRET"}},
      {"pu:SE%43RET@proxy:3128", {"pu", "pu", "SE%43RET", "SECRET"}},
      {"socks5://p%40u:a:b@c@proxy", {"p%40u", "p@u", "a:b@c", "a:b@c"}},
      {"https://token@proxy", {"token", "token"}},
      {"http://:pw%zz@proxy", {"pw%zz", "pw%zz"}},
      {"http://proxy:3128", {}},
      {"", {}},
  };
  for (const CredentialsCase& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(proxyCredentials(c.setting), c.credentials);
  }
}

}  // namespace
}  // namespace debpublish
