#include "client/request_error.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace debpublish {
namespace {

TEST(RequestError, ShowsMethodAndUrlOnlyForAFailedExchange) {
  struct ErrorCase {
    FailedAt at;
    std::string_view method;
    std::string_view url;
    std::string_view text;
  };
  const ErrorCase cases[] = {
      {FailedAt::Exchange, "POST", "https://repo/api/files/x",
       R"(Post "https://repo/api/files/x": cause)"},
      {FailedAt::Exchange, "PUT", "https://repo/a b", R"(Put "https://repo/a b": cause)"},
      {FailedAt::Exchange, "GET", "https://repo/\"q\"", R"(Get "https://repo/\"q\"": cause)"},
      {FailedAt::Exchange, "", "https://repo/", R"( "https://repo/": cause)"},
      {FailedAt::ResponseBody, "POST", "https://repo/api/files/x", "cause"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(requestError(c.at, c.method, c.url, "cause"), c.text);
  }
}

TEST(RequestError, NamesTheBodyLimit) {
  EXPECT_EQ(bodyTooLargeCause(std::size_t{64} << 20), "response body larger than 64 MiB");
}

}  // namespace
}  // namespace debpublish
