#include "client/answer_excerpt.h"

#include "util/clip.h"
#include "util/redact.h"

namespace debpublish {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string answerExcerpt(std::string_view answer, const std::vector<std::string>& secrets) {
  const std::string redacted = redact(answer, secrets);
  std::string collapsed;
  bool pending_space = false;
  for (const char c : redacted) {
    if (isWhiteSpace(c)) {
      pending_space = !collapsed.empty();
    } else {
      if (pending_space) collapsed += ' ';
      pending_space = false;
      collapsed += c;
    }
  }
  return clipForMessage(collapsed);
}

}  // namespace debpublish
