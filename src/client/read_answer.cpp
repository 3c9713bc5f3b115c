#include "client/read_answer.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "client/answer_excerpt.h"
#include "client/gzip.h"
#include "client/status_text.h"
#include "util/ascii.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// The body as the caller sees it: gzip-decoded, up to a little past `limit` bytes, when the
// response came gzipped and has a body; otherwise as it came.
Result<std::string> decodedBody(const Response& response, std::size_t limit) {
  const bool gzipped = response.content_encoding &&
                       asciiLower(*response.content_encoding) == "gzip" && !response.body.empty();
  if (!gzipped) return response.body;
  return gunzip(response.body, limit);
}

std::string statusCause(const Response& response, const Redactor& redactor) {
  std::string cause = statusText(static_cast<int>(response.status));
  const Result<std::string> decoded = decodedBody(response, limits::kExcerptWindow);
  const std::string_view answer = decoded.ok()                 ? std::string_view(decoded.value())
                                  : isPlainText(response.body) ? std::string_view(response.body)
                                                               : std::string_view();
  const std::string excerpt = answerExcerpt(answer, redactor);
  if (!excerpt.empty()) cause += ": " + excerpt;
  return cause;
}

}  // namespace

Answer readAnswer(const Response& response, const ClientConfig& config) {
  using Kind = SendOutcome::Kind;
  if (response.status >= 400) {
    return {Kind::ErrorStatus, {}, statusCause(response, config.redactor), FailedAt::Exchange};
  }
  const std::size_t limit = config.bounds.body_limit;
  Result<std::string> decoded = decodedBody(response, limit);
  if (!decoded.ok()) return {Kind::BadBody, {}, decoded.error(), FailedAt::ResponseBody};
  if (decoded.value().size() > limit) {
    return {Kind::BadBody, {}, bodyTooLargeCause(limit), FailedAt::ResponseBody};
  }
  return {Kind::Answered, std::move(decoded.value())};
}

}  // namespace debpublish
