#include "client/host_check.h"

#include <arpa/inet.h>

#include <cstddef>
#include <string>

#include "util/ascii.h"

namespace debpublish {
namespace {

// RFC 1035: a name holds at most 253 bytes (without its final "."), a label at most 63.
constexpr std::size_t kMaxNameBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;

bool isValidLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' ||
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
  if (host.empty() || host.size() > kMaxNameBytes) return false;
  while (true) {
    const std::size_t dot = host.find('.');
    if (!isValidLabel(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

}  // namespace debpublish
