/*
 * Checks the small text functions that turn an HTTP status or a server's answer into words for a
 * message. statusText joins a code to the phrase that reasonPhrase gives for it. answerExcerpt
 * shows the effects of the others in a row: secrets are hidden as redact does it, white space is
 * collapsed, and the rest is cut and quoted as clipForMessage does it.
 */
#include "repo/status_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

TEST(ReasonPhrase, UsesTheCurrentRegisteredNames) {
  struct PhraseCase {
    int status;
    std::string_view phrase;
  };
  const PhraseCase cases[] = {
      {200, "OK"},
      {301, "Moved Permanently"},
      {401, "Unauthorized"},
      {404, "Not Found"},
      {413, "Content Too Large"},
      {422, "Unprocessable Content"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {511, "Network Authentication Required"},
      // Unassigned or unused codes have no phrase.
      {0, ""},
      {99, ""},
      {306, ""},
      {418, ""},
      {427, ""},
      {509, ""},
      {599, ""},
      {1000, ""},
      {-1, ""},
  };
  for (const PhraseCase& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(reasonPhrase(c.status), c.phrase);
  }
}

TEST(StatusText, JoinsTheCodeAndItsPhrase) {
  EXPECT_EQ(statusText(401), "401 Unauthorized");
  EXPECT_EQ(statusText(413), "413 Content Too Large");
  // A code without a phrase stands alone, with no space after it.
  EXPECT_EQ(statusText(599), "599");
}

TEST(Redact, ReplacesEveryOccurrenceOfEachSecret) {
  struct RedactCase {
    std::string_view text;
    std::vector<std::string> secrets;
    std::string_view redacted;
  };
  // Were "ab" replaced first, "abcdef" would become "***cdef" and show the end of the longer
  // secret; both list orders are tried. An empty secret changes nothing, though it could be found
  // at every position.
  const RedactCase cases[] = {
      {"no secrets here", {}, "no secrets here"},
      {"pw and pw again", {"pw"}, "*** and *** again"},
      {"pwpw", {"pw"}, "******"},
      {"user s3cret pass phrase", {"s3cret", "phrase"}, "user *** pass ***"},
      // The longer secret goes first, so no part of it is left standing.
      {"abcdef", {"ab", "bcdef"}, "a***"},
      {"abcdef", {"bcdef", "ab"}, "a***"},
      {"keep all", {""}, "keep all"},
      // A replacement is never searched again.
      {"a**b**", {"**"}, "a***b***"},
      {"", {"x"}, ""},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redact(c.text, c.secrets), c.redacted);
  }
}

TEST(ClipForMessage, CutsAtACharacterBoundaryAndQuotesWhatIsNotPlain) {
  const std::string a510(510, 'a');
  const std::string a511(511, 'a');
  struct ClipCase {
    std::string text;
    std::string clipped;
  };
  // The limit of 512 counts input bytes, before quoting: 511 'a' and the byte \xc3 fit, and their
  // quoted form has 517 bytes (511, four for the escape, two for the quotes). A four-byte
  // character after 510 'a' would end at 514 and is dropped whole.
  const ClipCase cases[] = {
      {"", ""},
      {"short answer", "short answer"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"two\nlines", R"("two\nlines")"},
      {"bad \xff byte", R"("bad \xff byte")"},
      {std::string(512, 'a'), std::string(512, 'a')},
      {std::string(600, 'a'), std::string(512, 'a')},
      // "é" would end at byte 513, so the cut falls before it.
      {a511 + "\xc3\xa9", a511},
      {a510 + "\xc3\xa9" + "tail", a510 + "\xc3\xa9"},
      {a510 + "\xf0\x9f\x98\x80", a510},
      // An invalid byte is a character of its own.
      {a511 + "\xc3" + "x", "\"" + a511 + R"(\xc3")"},
      {a510 + "\n" + "\x01" + "x", "\"" + a510 + R"(\n\x01")"},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(clipForMessage(c.text), c.clipped);
  }
}

TEST(AnswerExcerpt, RedactsCollapsesWhiteSpaceAndClips) {
  struct ExcerptCase {
    std::string text;
    std::string excerpt;
  };
  // White space collapses before the cut: 300 'a', one space and 211 'b' make 512. "ctrl\x01"
  // stands apart from "char" because 'c' is a hex digit and would join the escape.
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
    // Some inputs run to 600 bytes and more, so the trace shows just their start.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(answerExcerpt(c.text, {"s3cret", "two  spaces"}), c.excerpt);
  }
}

}  // namespace
}  // namespace debpublish
