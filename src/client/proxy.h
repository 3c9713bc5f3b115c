#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace debpublish {

// Chooses the proxy for the client's https requests.
class ProxyRules {
 public:
  // No proxy at all.
  ProxyRules() = default;
  // `proxy`: the proxy URL as configured ("" for none; a value without scheme is taken as
  // http); `no_proxy`: the comma-separated list of hosts, domains, addresses and CIDR ranges
  // that bypass it, "*" for all.
  ProxyRules(std::string proxy, std::string no_proxy)
      : proxy_(std::move(proxy)), no_proxy_(std::move(no_proxy)) {}

  struct Choice {
    std::string proxy;  // proxy URL for libcurl ("" for a direct connection)
    std::string error;  // cause when the proxy setting cannot be used
  };
  Choice proxyFor(std::string_view hostname, int port) const;

 private:
  std::string proxy_;     // the proxy setting as read, "" for none
  std::string no_proxy_;  // the bypass list as read
};

}  // namespace debpublish
