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
    EXPECT_EQ(answerExcerpt(c.text, Redactor({"s3cret", "two  spaces"})), c.excerpt);
  }
}

TEST(AnswerExcerpt, IsMadeFromTheFirstBytesAlone) {
  const Redactor redactor({"s3cret-passphrase"});
  // Leading white space is passed over before the window is taken.
  const std::string padded = std::string(10000, ' ') + "late start";
  EXPECT_EQ(answerExcerpt(padded, redactor), "late start");
  // A secret cut by the end of the window is hidden all the same.
  const std::string long_answer =
      std::string(limits::kExcerptWindow - 6, 'x') + "s3cret-passphrase" + std::string(1000, 'y');
  const std::string cut =
      redactor.redactPrefix(std::string(limits::kExcerptWindow - 6, 'x') + "s3cret");
  EXPECT_EQ(cut, std::string(limits::kExcerptWindow - 6, 'x') + "***");
  EXPECT_EQ(answerExcerpt(long_answer, redactor), std::string(512, 'x'));
}

}  // namespace
}  // namespace debpublish
