#include "client/repo_client.h"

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

TEST(MethodName, IsTheMethodAsItGoesOnTheWire) {
  struct NameCase {
    Method method;
    std::string name;
  };
  const NameCase cases[] = {
      {Method::Get, "GET"},
      {Method::Post, "POST"},
      {Method::Put, "PUT"},
      {Method::Delete, "DELETE"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(methodName(c.method), c.name);
  }
}

}  // namespace
}  // namespace debpublish
