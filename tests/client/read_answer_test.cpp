#include "client/read_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "https_server/test_server.h"

namespace debpublish {
namespace {

using Kind = SendOutcome::Kind;

struct AnswerCase {
  std::string name;
  long status;
  std::optional<std::string> content_encoding;
  std::string body;
  Kind kind;
  std::string text;  // the body of a usable answer, else the cause
  FailedAt at;
};

TEST(ReadAnswer, DecodesTheAnswerOrNamesItsFailure) {
  const std::string big(100, 'x');
  const AnswerCase cases[] = {
      {"a plain answer", 200, std::nullopt, "{\"ok\":1}", Kind::Answered, "{\"ok\":1}",
       FailedAt::Exchange},
      {"a gzipped answer", 201, "gzip", testsupport::gzip("done"), Kind::Answered, "done",
       FailedAt::Exchange},
      {"gzip named in any case", 200, "GZip", testsupport::gzip("done"), Kind::Answered, "done",
       FailedAt::Exchange},
      {"an empty gzipped answer", 200, "gzip", "", Kind::Answered, "", FailedAt::Exchange},
      {"another encoding is left alone", 200, "br", "raw", Kind::Answered, "raw",
       FailedAt::Exchange},
      {"a damaged gzip stream", 200, "gzip", "not gzip", Kind::BadBody, "gzip: invalid header",
       FailedAt::ResponseBody},
      {"an answer that decodes beyond the limit", 200, "gzip", testsupport::gzip(big),
       Kind::BadBody, "response body larger than 64 bytes", FailedAt::ResponseBody},
      {"an error status", 502, std::nullopt, "  upstream\n down ", Kind::ErrorStatus,
       "502 Bad Gateway: upstream down", FailedAt::Exchange},
      {"an error status without body", 404, std::nullopt, "", Kind::ErrorStatus, "404 Not Found",
       FailedAt::Exchange},
      {"an error status with a secret", 401, std::nullopt, "denied for hunter2", Kind::ErrorStatus,
       "401 Unauthorized: denied for ***", FailedAt::Exchange},
      {"a gzipped error answer", 500, "gzip", testsupport::gzip("broken"), Kind::ErrorStatus,
       "500 Internal Server Error: broken", FailedAt::Exchange},
      {"an undecodable error answer in plain text", 500, "gzip", "plain words", Kind::ErrorStatus,
       "500 Internal Server Error: plain words", FailedAt::Exchange},
      {"an undecodable binary error answer", 500, "gzip", std::string("\x1f\x8b\x00\x01", 4),
       Kind::ErrorStatus, "500 Internal Server Error", FailedAt::Exchange},
  };
  ClientConfig config;
  config.bounds.body_limit = 64;
  config.redactor = Redactor({"hunter2"});
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Response response;
    response.status = c.status;
    response.content_encoding = c.content_encoding;
    response.body = c.body;
    const Answer answer = readAnswer(response, config);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(c.kind == Kind::Answered ? answer.body : answer.cause, c.text);
    if (c.kind != Kind::Answered) {
      EXPECT_EQ(answer.at, c.at);
    }
  }
}

}  // namespace
}  // namespace debpublish
