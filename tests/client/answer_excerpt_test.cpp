#include "client/answer_excerpt.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

TEST(AnswerExcerpt, RedactsCollapsesWhiteSpaceAndClips) {
  struct ExcerptCase {
    std::string text;
    std::string excerpt;
  };
  const ExcerptCase cases[] = {
      {" \t\r\n{\"error\":\n  \"bad passphrase s3cret\"}\r\n",
       R"({"error": "bad passphrase ***"})"},
      {"a \t\n\v\f\r b", "a b"},
      {" \n\t ", ""},
      {"s3cret", "***"},
      {"ctrl\x01"
       "char",
       R"("ctrl\x01char")"},
      {std::string(300, 'a') + "     " + std::string(300, 'b'),
       std::string(300, 'a') + " " + std::string(211, 'b')},
      // Redaction comes before white space collapses, so a secret holding a run of spaces still
      // matches.
      {"a two  spaces b", "a *** b"},
  };
  for (const ExcerptCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(answerExcerpt(c.text, {"s3cret", "two  spaces"}), c.excerpt);
  }
}

}  // namespace
}  // namespace debpublish
