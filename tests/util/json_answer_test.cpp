#include "util/json_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "util/limits.h"

namespace debpublish {
namespace {

std::string nested(int depth, char open = '[', char close = ']') {
  return std::string(static_cast<std::size_t>(depth), open) +
         std::string(static_cast<std::size_t>(depth), close);
}

const std::string kTooDeep = "server answered with JSON nested more than " +
                             std::to_string(limits::kJsonDepth) + " levels deep";

TEST(JsonAnswer, ReadsAnAnswerThatNestsAtMostTheBound) {
  const struct {
    const char* name;
    std::string answer;
    std::string dump;  // of the value read; "<discarded>" for no JSON
  } cases[] = {
      {"an object", R"({"Name":"main","Sources":[{"Name":"a"}]})",
       R"({"Name":"main","Sources":[{"Name":"a"}]})"},
      {"the bound of arrays", nested(limits::kJsonDepth), nested(limits::kJsonDepth)},
      {"brackets inside strings", R"(["[[[[{{{{\"[[[\\",")" + std::string(1000, '[') + "\"]",
       R"(["[[[[{{{{\"[[[\\",")" + std::string(1000, '[') + "\"]"},
      {"closing brackets beyond the opening ones", "]]]]" + nested(2), "<discarded>"},
      {"no JSON", "<html>", "<discarded>"},
      {"invalid UTF-8 repaired", "[\"caf\xe9\"]", "[\"caf\xEF\xBF\xBD\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<nlohmann::json> read = readJsonAnswer(c.answer);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().is_discarded() ? "<discarded>" : read.value().dump(), c.dump);
  }
}

TEST(JsonAnswer, RefusesAnAnswerThatNestsDeeper) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"one array too many", nested(limits::kJsonDepth + 1)},
      {"objects and arrays", nested(limits::kJsonDepth / 2, '[', ']') +
                                 "{\"a\":" + "[{\"b\":" + nested(limits::kJsonDepth) + "}]}"},
      {"200,000 levels in a publication",
       R"([{"Storage":"s3:x","Prefix":".","Distribution":"x","X":)" + nested(200000) + "}]"},
      {"after a string that holds a quotation mark", R"(["a\"b",)" + nested(100000) + "]"},
      {"unclosed", std::string(100000, '[')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<nlohmann::json> read = readJsonAnswer(c.answer);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), kTooDeep);
  }
}

}  // namespace
}  // namespace debpublish
