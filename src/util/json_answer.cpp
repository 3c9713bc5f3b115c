#include "util/json_answer.h"

#include <string>

#include "util/limits.h"
#include "util/utf8.h"

namespace debpublish {
namespace {

// Whether the arrays and objects of `text` nest deeper than `depth`, counting '[' and '{' outside
// JSON strings; stops as soon as they do. Brackets of a text that is no JSON are counted alike.
bool nestsDeeperThan(std::string_view text, int depth) {
  int open = 0;
  bool in_string = false;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (in_string) {
      if (c == '\\') {
        ++pos;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++open > depth) return true;
    } else if ((c == ']' || c == '}') && open > 0) {
      --open;
    }
  }
  return false;
}

}  // namespace

Result<nlohmann::json> readJsonAnswer(std::string_view answer) {
  if (nestsDeeperThan(answer, limits::kJsonDepth)) {
    return Failure{"server answered with JSON nested more than " +
                   std::to_string(limits::kJsonDepth) + " levels deep"};
  }
  return nlohmann::json::parse(repairUtf8(answer), nullptr, false);
}

}  // namespace debpublish
