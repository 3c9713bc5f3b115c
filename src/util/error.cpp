/*
 * Gives an error number's system text, lowering a leading ASCII capital so that it reads on after
 * a prefix.
 */
#include "util/error.h"

#include <system_error>

namespace debpublish {

std::string systemCause(int error) {
  std::string text = std::system_category().message(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace debpublish
