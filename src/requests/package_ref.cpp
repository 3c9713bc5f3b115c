/*
 * Checks the form of a NAME_VERSION_ARCH reference by cutting it at its first and last underscore
 * and testing each part against its own set of bytes.
 */
#include "requests/package_ref.h"

#include <algorithm>

#include "util/limits.h"

namespace debpublish {
namespace {

bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool inName(char c) { return isLowerOrDigit(c) || c == '+' || c == '-' || c == '.'; }
bool inVersion(char c) { return inName(c) || (c >= 'A' && c <= 'Z') || c == '~' || c == ':'; }
bool inArchitecture(char c) { return isLowerOrDigit(c) || c == '-'; }

bool isPart(std::string_view part, bool (*allowed)(char)) {
  return !part.empty() && std::all_of(part.begin(), part.end(), allowed);
}

}  // namespace

bool isPackageRef(std::string_view ref) {
  if (ref.size() > limits::kPackageRef) return false;
  const std::size_t first = ref.find('_');
  const std::size_t last = ref.rfind('_');
  if (first == std::string_view::npos || first == last) return false;
  // None of the sets holds "_", so a further underscore fails in the middle part: "a_1_2_amd64"
  // gives the version "1_2".
  return isPart(ref.substr(0, first), inName) &&
         isPart(ref.substr(first + 1, last - first - 1), inVersion) &&
         isPart(ref.substr(last + 1), inArchitecture);
}

}  // namespace debpublish
