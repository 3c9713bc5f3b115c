#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "client/client_config.h"
#include "client/url.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace debpublish {

namespace {

// An IPv4 or IPv6 address in network byte order.
struct IpAddress {
  int family = AF_INET;
  std::array<unsigned char, 16> bytes{};

  std::size_t bits() const { return family == AF_INET ? 32 : 128; }
};

std::optional<IpAddress> parseIp(std::string_view text) {
  const std::string terminated(text);
  IpAddress address;
  for (const int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, terminated.c_str(), address.bytes.data()) == 1) {
      address.family = family;
      return address;
    }
  }
  return std::nullopt;
}

// Whether the first `prefix_bits` bits of both addresses agree.
bool inRange(const IpAddress& address, const IpAddress& network, std::size_t prefix_bits) {
  if (address.family != network.family) return false;
  const std::size_t whole = prefix_bits / 8;
  if (std::memcmp(address.bytes.data(), network.bytes.data(), whole) != 0) return false;
  const std::size_t rest = prefix_bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xffu << (8 - rest));
  return (address.bytes[whole] & mask) == (network.bytes[whole] & mask);
}

bool isLoopback(const IpAddress& address) {
  static const IpAddress kV4 = *parseIp("127.0.0.0");
  static const IpAddress kV6 = *parseIp("::1");
  return inRange(address, kV4, 8) || inRange(address, kV6, 128);
}

// Parses a decimal number no larger than `max`.
std::optional<std::size_t> parseNumber(std::string_view digits, std::size_t max) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
      number > max) {
    return std::nullopt;
  }
  return number;
}

// Whether the host (its name and, when it is one, its address) matches a "NO_PROXY" entry that
// is already trimmed and lower-cased.
bool entryMatches(std::string_view entry, std::string_view name,
                  const std::optional<IpAddress>& address, int port) {
  if (entry == "*") return true;
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    const std::optional<IpAddress> network = parseIp(entry.substr(0, slash));
    if (!network || !address) return false;
    const std::optional<std::size_t> prefix = parseNumber(entry.substr(slash + 1), network->bits());
    return prefix && inRange(*address, *network, *prefix);
  }
  std::string_view host = entry;
  std::string_view entry_port;
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    host = entry.substr(1, close - 1);
    const std::string_view after = entry.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    entry_port = after.substr(after.empty() ? 0 : 1);
  } else if (const std::size_t colon = entry.find(':');
             colon != std::string_view::npos &&
             entry.find(':', colon + 1) == std::string_view::npos) {
    host = entry.substr(0, colon);
    entry_port = entry.substr(colon + 1);
  }
  if (!entry_port.empty() && parseNumber(entry_port, 65535) != static_cast<std::size_t>(port)) {
    return false;
  }
  if (const std::optional<IpAddress> entry_address = parseIp(host)) {
    return address && inRange(*address, *entry_address, entry_address->bits());
  }
  if (address) return false;
  if (host.starts_with("*.")) host.remove_prefix(1);
  if (host.starts_with('.')) return name.ends_with(host);
  return name == host || (name.ends_with(host) && name[name.size() - host.size() - 1] == '.');
}

}  // namespace

std::vector<std::string> proxyCredentials(std::string_view proxy) {
  const std::size_t separator = proxy.find("://");
  if (separator != std::string_view::npos) proxy.remove_prefix(separator + 3);
  const std::size_t at = proxy.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::string_view userinfo = proxy.substr(0, at);
  const std::size_t colon = std::min(userinfo.find(':'), userinfo.size());
  std::vector<std::string> credentials;
  for (const std::string_view part :
       {userinfo.substr(0, colon), userinfo.substr(std::min(colon + 1, userinfo.size()))}) {
    for (std::string form : {std::string(part), percentDecode(part)}) {
      if (!form.empty()) credentials.push_back(std::move(form));
    }
  }
  return credentials;
}

ProxyRules::Choice ProxyRules::proxyForUrl(std::string_view url) const {
  const Result<Url> parsed = parseUrl(url);
  if (!parsed.ok()) return {};
  return proxyFor(parsed.value().hostname(), parsed.value().effectivePort());
}

ProxyRules::Choice ProxyRules::proxyFor(std::string_view hostname, int port) const {
  const std::string name = asciiLower(hostname);
  const std::optional<IpAddress> address = parseIp(name);
  if (proxy_.empty() || name == "localhost" || name.ends_with(".localhost") ||
      (address && isLoopback(*address))) {
    return {};
  }
  std::string_view entries = no_proxy_;
  while (!entries.empty()) {
    const std::size_t comma = std::min(entries.find(','), entries.size());
    const std::string entry = asciiLower(trimmed(entries.substr(0, comma)));
    if (!entry.empty() && entryMatches(entry, name, address, port)) return {};
    entries.remove_prefix(std::min(comma + 1, entries.size()));
  }
  const std::size_t separator = proxy_.find("://");
  if (separator == std::string::npos) return {"http://" + proxy_, ""};
  const std::string scheme = asciiLower(proxy_.substr(0, separator));
  const std::string rest = proxy_.substr(separator);
  if (scheme == "http" || scheme == "https") return {scheme + rest, ""};
  // The proxy resolves the server's name.
  if (scheme == "socks5" || scheme == "socks5h") return {"socks5h" + rest, ""};
  return {"", "unsupported proxy scheme " + quote(proxy_.substr(0, separator))};
}

}  // namespace debpublish
