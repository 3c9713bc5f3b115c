/*
 * Checks that the server's answer to a repository query is a JSON object whose Name is the wanted
 * repository. An empty result means a match, and anything else is the exact error text.
 */
#include "requests/repository_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "util/limits.h"

namespace debpublish {
namespace {

TEST(CheckRepository, TakesAnObjectNamingTheRepository) {
  // Name must be a string: an array holding "main" does not count, nor does a bare "main" that is
  // not JSON.
  const struct {
    const char* answer;
    bool matches;
  } cases[] = {
      {R"({"Name":"main","Comment":"","DefaultDistribution":"stable","DefaultComponent":"main"})",
       true},
      {R"({"Name":"main"})", true},
      {R"({"Name":"other"})", false},
      {R"({"Name":["main"]})", false},
      {R"(["main"])", false},
      {"", false},
      {"main", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(repositoryMismatch(c.answer, "main"),
              c.matches ? "" : "server answered the repository query with no repository \"main\"");
  }
}

TEST(CheckRepository, RefusesAnAnswerNestedTooDeep) {
  // The name matches, so only the depth of the other member can cause the refusal.
  const std::string answer =
      R"({"Name":"main","X":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_EQ(repositoryMismatch(answer, "main"), "server answered with JSON nested more than " +
                                                    std::to_string(limits::kJsonDepth) +
                                                    " levels deep");
}

}  // namespace
}  // namespace debpublish
