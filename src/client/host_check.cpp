#include "client/host_check.h"

#include <arpa/inet.h>

#include <cstddef>
#include <string>

#include "util/ascii.h"
#include "util/limits.h"

namespace debpublish {
namespace {

bool isValidLabel(std::string_view label) {
  if (label.empty() || label.size() > limits::kHostLabelBytes || label.front() == '-' ||
      label.back() == '-') {
    return false;
  }
  for (const char c : label) {
    if (!isAsciiAlnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

bool isValidHost(std::string_view host) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return false;
    in6_addr address{};
    return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &address) == 1;
  }
  if (host.find_first_not_of("0123456789.") == std::string_view::npos) {
    in_addr address{};
    return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > limits::kHostNameBytes) return false;
  while (true) {
    const std::size_t dot = host.find('.');
    if (!isValidLabel(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

}  // namespace debpublish
