/*
 * Escapes a file name for a quoted parameter: `a"b\c` becomes `a\"b\\c`.
 */
#include "requests/file_name_escape.h"

namespace debpublish {

std::string escapeFileName(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (const char c : name) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace debpublish
