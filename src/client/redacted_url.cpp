#include "client/redacted_url.h"

#include <algorithm>
#include <cstddef>

namespace debpublish {
namespace {

// Where the authority of the text starts: after "//" at the start (a reference that names a host)
// or after the first "://"; npos when the text has none.
std::size_t authorityBegin(std::string_view text) {
  if (text.starts_with("//")) return 2;
  const std::size_t scheme_end = text.find("://");
  return scheme_end == std::string_view::npos ? scheme_end : scheme_end + 3;
}

}  // namespace

std::string redactedUrl(std::string_view text) {
  const std::size_t begin = authorityBegin(text);
  if (begin == std::string_view::npos) return std::string(text);
  const std::size_t end = std::min(text.find_first_of("/?#", begin), text.size());
  const std::string_view authority = text.substr(begin, end - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, begin)) + "***" + std::string(text.substr(begin + at));
}

}  // namespace debpublish
