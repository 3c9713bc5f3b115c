// globMatch: a pattern that escapes every byte of a name matches exactly that name, "*" matches
// every name, and patterns of "*", "?" and plain bytes match as a plain recursive reading of
// their description says. The first input byte tells how long the pattern is; the rest is the
// name.
#include <algorithm>
#include <string>
#include <string_view>

#include "check.h"
#include "package/find_package.h"

namespace {

// "*" any run of bytes, "?" one byte, anything else itself; for patterns without "[" or "\".
bool referenceMatch(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (referenceMatch(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern.front() != '?' && pattern.front() != name.front()) return false;
  return referenceMatch(pattern.substr(1), name.substr(1));
}

// The sizes up to which the recursive reference stays quick: its time grows with the name's
// length to the power of the number of stars.
constexpr std::size_t kReferenceBytes = 32;
constexpr long kReferenceStars = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view pattern = input.substr(0, std::min<std::size_t>(data[0], input.size()));
  const std::string_view name = input.substr(pattern.size());

  std::string escaped;
  for (const char c : name) escaped += {'\\', c};
  fuzz::require(debpublish::globMatch(escaped, name), "an escaped name matches itself");
  fuzz::require(debpublish::globMatch("*", name), "* matches every name");
  const bool simple = pattern.find_first_of("[\\") == std::string_view::npos &&
                      std::count(pattern.begin(), pattern.end(), '*') <= kReferenceStars;
  if (simple && pattern.size() <= kReferenceBytes && name.size() <= kReferenceBytes) {
    fuzz::require(debpublish::globMatch(pattern, name) == referenceMatch(pattern, name),
                  "*, ? and plain bytes match as the reference does");
  }
  return 0;
}
