/*
 * Checks glob matching and the splitting of a pattern list on strings alone, with no directory
 * involved. A table row holds an input and its expected result, and a loop in each test runs the
 * rows under a trace that shows the input. globMatch is judged on one pattern and one name at a
 * time, while splitPatterns turns one string into a list of patterns.
 */
#include "package/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace debpublish {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(GlobMatch, MatchesStarsQuestionMarksAndPlainBytes) {
  const MatchCase cases[] = {
      {"*.deb", "hello_1.0-1_amd64.deb", true},
      {"*.deb", ".deb", true},
      {"*.deb", ".hidden_1_all.deb", true},
      {"*.deb", "x.DEB", false},
      {"*.deb", "x.deb.bak", false},
      {"hello_*_amd64.deb", "hello_1.0-1_amd64.deb", true},
      {"hello_*_amd64.deb", "hello-dbgsym_1.0-1_amd64.deb", false},
      {"hello*_amd64.deb", "hello-dbgsym_1.0-1_amd64.deb", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"**x", "yyx", true},
      {"?.deb", "a.deb", true},
      {"?.deb", "ab.deb", false},
      {"?.deb", ".deb", false},
      {"a?c",
       "a\xc3\xa9"
       "c",
       false},  // "?" is one byte
      {"a??c",
       "a\xc3\xa9"
       "c",
       true},
      {"hello_1.0-1_amd64.deb", "hello_1.0-1_amd64.deb", true},
      {"hello_1.0-1_amd64.deb", "Hello_1.0-1_amd64.deb", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(globMatch(c.pattern, c.name), c.matches);
  }
}

TEST(GlobMatch, MatchesSetsRangesNegationAndEscapes) {
  // A backslash takes the special meaning from the next byte, inside a set as well: "x[\\]]" is
  // the C++ spelling of x[\]] and matches "x]". At the end of a pattern it has nothing to escape
  // and matches itself.
  const MatchCase cases[] = {
      {"[ab]_1_all.deb", "a_1_all.deb", true},
      {"[ab]_1_all.deb", "c_1_all.deb", false},
      {"x[0-9].deb", "x7.deb", true},
      {"x[0-9].deb", "xa.deb", false},
      {"x[!0-9].deb", "xa.deb", true},
      {"x[!0-9].deb", "x7.deb", false},
      {"x[^0-9].deb", "x7.deb", false},
      {"x[]a]", "x]", true},
      {"x[!]]", "x]", false},
      {"x[!]]", "xa", true},
      {"x[a-]", "x-", true},
      {"x[-a]", "x-", true},
      {"x[a-c]", "x-", false},
      {"x[\\]]", "x]", true},
      {"x[", "x[", true},  // no "]": a plain "["
      {"x[ab", "xa", false},
      {"\\*.deb", "*.deb", true},
      {"\\*.deb", "a.deb", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
      {"a\\", "a\\", true},
      {"[\x80-\xff]*", "\xc3\xa9.deb", true},  // by byte value, above ASCII
      {"[a-z]*", "Z_1_all.deb", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(globMatch(c.pattern, c.name), c.matches);
  }
}

TEST(SplitPatterns, SplitsAtSpacesAndCommas) {
  // The patterns keep their order, and a list of separators alone gives an empty vector, not one
  // empty pattern.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a*.deb", {"a*.deb"}},
      {"a*.deb b.deb", {"a*.deb", "b.deb"}},
      {"a*.deb,b.deb", {"a*.deb", "b.deb"}},
      {" a*.deb ,, b.deb\n\tc?.deb ", {"a*.deb", "b.deb", "c?.deb"}},
      {" , ", {}},
      {"", {}},
  };
  for (const auto& [list, patterns] : cases) {
    SCOPED_TRACE(list);
    EXPECT_EQ(splitPatterns(list), patterns);
  }
}

}  // namespace
}  // namespace debpublish
