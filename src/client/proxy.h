#pragma once

#include <string>
#include <string_view>

#include "app/env.h"

namespace debpublish {

// Chooses the proxy for this client's https requests from the environment (read once, when made).
class ProxyRules {
 public:
  static ProxyRules fromEnv(const EnvLookup& env);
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
