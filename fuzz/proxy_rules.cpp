// ProxyRules: the choice for a host under a proxy setting and a NO_PROXY list is a direct
// connection, a proxy URL of a supported scheme, or an error; loopback hosts, a "*" entry and an
// entry naming the host go direct; host names match without regard to case.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "check.h"
#include "client/client_config.h"
#include "util/ascii.h"

namespace {

using debpublish::ProxyRules;

ProxyRules::Choice choose(const std::string& proxy, const std::string& no_proxy,
                          const std::string& host, int port) {
  return ProxyRules(proxy, no_proxy).proxyFor(host, port);
}

bool isDirect(const ProxyRules::Choice& choice) {
  return choice.proxy.empty() && choice.error.empty();
}

// A host name that a NO_PROXY entry can name as it is.
bool isPlainName(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.front() == '*' || host.front() == '[') {
    return false;
  }
  return host.find_first_of(",: \t/") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const int port = provider.ConsumeIntegralInRange(0, 65535);
  const std::string proxy = provider.ConsumeRandomLengthString();
  const std::string no_proxy = provider.ConsumeRandomLengthString();
  const std::string host = provider.ConsumeRemainingBytesAsString();

  const ProxyRules::Choice choice = choose(proxy, no_proxy, host, port);
  fuzz::require(choice.proxy.empty() || choice.error.empty(), "a proxy or an error, not both");
  if (!choice.proxy.empty()) {
    fuzz::require(choice.proxy.starts_with("http://") || choice.proxy.starts_with("https://") ||
                      choice.proxy.starts_with("socks5h://"),
                  "the proxy URL has a supported scheme");
  }
  if (proxy.empty()) fuzz::require(isDirect(choice), "no proxy setting goes direct");
  const std::string name = debpublish::asciiLower(host);
  if (name == "localhost" || name.ends_with(".localhost") || name == "127.0.0.1" || name == "::1") {
    fuzz::require(isDirect(choice), "loopback goes direct");
  }
  fuzz::require(isDirect(choose(proxy, no_proxy + ",*", host, port)), "a * entry goes direct");
  if (isPlainName(host)) {
    fuzz::require(isDirect(choose(proxy, no_proxy + "," + host, host, port)),
                  "an entry naming the host goes direct");
    fuzz::require(
        isDirect(choose(proxy, no_proxy + ", " + host + ":" + std::to_string(port), host, port)),
        "an entry naming the host and its port goes direct");
  }
  const std::string upper = [&] {
    std::string text = host;
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  }();
  const ProxyRules::Choice upper_choice = choose(proxy, no_proxy, upper, port);
  fuzz::require(upper_choice.proxy == choice.proxy && upper_choice.error == choice.error,
                "host names match without regard to case");
  return 0;
}
