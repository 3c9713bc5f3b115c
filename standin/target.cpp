/*
 * Splits a request target at its first "?" into path segments and query, then decodes the parts; a
 * target with no path still gives one empty segment.
 */
#include "target.h"

namespace standin {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plus_is_space) {
  std::string decoded;
  for (size_t at = 0; at < text.size(); ++at) {
    // An escape with a bad digit or cut short at the end of the text stays as it is: "%41" gives 4
    // * 16 + 1 = 65, "A", but "%4" stays "%4".
    if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 &&
        hexValue(text[at + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
      at += 2;
    } else {
      decoded += plus_is_space && text[at] == '+' ? ' ' : text[at];
    }
  }
  return decoded;
}

Target parseTarget(std::string_view target) {
  Target parsed;
  const size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    const size_t slash = path.find('/');
    // Decoded only after the split, so "a%2Fb" stays one segment, "a/b". A trailing slash adds an
    // empty segment.
    parsed.segments.push_back(percentDecode(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // When "q" is repeated, the last one wins. The two flags below are compared undecoded.
    if (pair.starts_with("q=")) parsed.query_q = percentDecode(pair.substr(2), true);
    if (pair == "forceReplace=1") parsed.force_replace = true;
    if (pair == "_async=true") parsed.as_task = true;
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
  }
  return parsed;
}

}  // namespace standin
