/*
 * Makes a short excerpt of an error answer by cutting a window, hiding secrets, collapsing white
 * space and clipping, in that order.
 */
#include "client/answer_excerpt.h"

#include "util/quote.h"

namespace debpublish {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string answerExcerpt(std::string_view answer, const Redactor& redactor) {
  std::size_t start = 0;
  while (start < answer.size() && isWhiteSpace(answer[start])) ++start;
  const std::string_view window = answer.substr(start, limits::kExcerptWindow);
  const bool cut = start + window.size() < answer.size();
  // A window that ends early may split a secret, which redactPrefix has to handle; collapsing
  // first could alter one.
  const std::string redacted = cut ? redactor.redactPrefix(window) : redactor.redact(window);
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
