#include <gtest/gtest.h>

#include <string>

#include "client/client_config.h"

namespace debpublish {
namespace {

TEST(BasicToken, EncodesUserColonPassword) {
  struct TokenCase {
    std::string user;
    std::string password;
    std::string token;
  };
  const TokenCase cases[] = {
      {"user", "secret", "dXNlcjpzZWNyZXQ="},
      {"", "", "Og=="},
      {"a:b", "c", "YTpiOmM="},
      {"user", "", "dXNlcjo="},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.user + " " + c.password);
    EXPECT_EQ(basicToken(c.user, c.password), c.token);
  }
}

}  // namespace
}  // namespace debpublish
