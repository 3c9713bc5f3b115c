// escapeFileName: the escaped name holds no unescaped '"', ends in no lone backslash, and
// unescapes back to the name.
#include <string>

#include "check.h"
#include "requests/upload_package.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string escaped = debpublish::escapeFileName(name);

  std::string unescaped;
  for (std::size_t pos = 0; pos < escaped.size(); ++pos) {
    fuzz::require(escaped[pos] != '"', "no unescaped quote");
    if (escaped[pos] == '\\') {
      fuzz::require(++pos < escaped.size(), "no lone backslash at the end");
      fuzz::require(escaped[pos] == '\\' || escaped[pos] == '"',
                    "a backslash escapes only a backslash or a quote");
    }
    unescaped += escaped[pos];
  }
  fuzz::require(unescaped == name, "the escaped name unescapes to the name");
  return 0;
}
