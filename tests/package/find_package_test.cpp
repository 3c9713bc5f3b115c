/*
 * Runs the package lookup against real directories, and checks glob matching and pattern splitting
 * with tables of strings. The lookup tests create their entries first, then call findPackage or
 * findPackages and compare the chosen names, the matches left over and the error number. The table
 * tests walk their cases in a loop, with SCOPED_TRACE naming the current one so that a failing row
 * can be told from its neighbours. The expected orders are byte orders, so they hold whatever
 * order the system lists a directory in.
 */
#include "package/find_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace debpublish {
namespace {

// Finds the package in a directory holding files with the given names.
PackageChoice findAmong(std::initializer_list<const char*> names) {
  const TempDir dir;
  // The temporary stream closes at the end of the statement, so the one-byte file is on disk
  // before findPackage looks. A failed open goes unnoticed here and could show up later as a wrong
  // choice.
  for (const char* name : names) std::ofstream(dir.path() / name).put('x');
  return findPackage(dir.path());
}

struct ChoiceCase {
  // The list only points at its names. The arrays behind it live as long as the array of cases
  // initialized with them; a case returned from a helper function would hold a dangling list.
  std::initializer_list<const char*> names;
  const char* chosen;
};

// Bytes decide, not versions: "hello_10.0" comes before "hello_2.0" because '1' (0x31) is below
// '2' (0x32). 'Z' (0x5a) likewise goes before 'a' (0x61), and "a.deb" before "ab.deb" because '.'
// (0x2e) is below 'b'. The name must end in a lower-case ".deb", so "x.DEB" and "x.deb.bak" lose
// to "y_1_all.deb" although they sort before it.
TEST(FindPackage, ChoosesTheFirstMatchInByteOrder) {
  const ChoiceCase cases[] = {
      {{"b_1_all.deb", "a_1_all.deb"}, "a_1_all.deb"},
      {{"hello_2.0_amd64.deb", "hello_10.0_amd64.deb"}, "hello_10.0_amd64.deb"},
      {{"a_1_all.deb", "Z_1_all.deb"}, "Z_1_all.deb"},
      {{"pkg_1_all.deb", ".old_1_all.deb"}, ".old_1_all.deb"},
      {{"x.DEB", "x.deb.bak", "y_1_all.deb"}, "y_1_all.deb"},
      {{"zz.deb", ".deb"}, ".deb"},
      // Bytes from 0x80 on sort after every ASCII byte.
      {{"\xc3\xa9_1_all.deb", "z_1_all.deb"}, "z_1_all.deb"},
      {{"ab.deb", "a.deb"}, "a.deb"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.chosen);
    const PackageChoice choice = findAmong(c.names);
    EXPECT_EQ(choice.name, c.chosen);
    EXPECT_EQ(choice.error, 0);
  }
}

// An empty name together with error 0 means that the directory was read and held no match, so both
// fields are needed to tell this from a failed read.
TEST(FindPackage, GivesNoNameWhenNothingMatches) {
  const PackageChoice choice = findAmong({"x.DEB", "x.deb.bak", "readme"});
  EXPECT_EQ(choice.name, "");
  EXPECT_EQ(choice.error, 0);
}

// The name alone decides: a link is chosen even though its target does not exist, which a check
// that follows the link would refuse.
TEST(FindPackage, MatchesDirectoriesAndDanglingLinksByName) {
  const TempDir dir;
  ASSERT_EQ(mkdir((dir.path() / "b.deb").c_str(), 0755), 0);
  ASSERT_EQ(symlink("missing-target", (dir.path() / "a.deb").c_str()), 0);
  EXPECT_EQ(findPackage(dir.path()).name, "a.deb");
  // The name field holds just the first match, so the link has to go before the directory "b.deb"
  // can show that it matches too.
  ASSERT_EQ(unlink((dir.path() / "a.deb").c_str()), 0);
  EXPECT_EQ(findPackage(dir.path()).name, "b.deb");
}

TEST(FindPackage, TellsTheMatchesItLeft) {
  const PackageChoice choice =
      findAmong({"hello_1.0-1_amd64.deb", "hello-dbgsym_1.0-1_amd64.deb", "readme", "z.deb"});
  // '-' (0x2d) sorts before '_' (0x5f), which puts the dbgsym package first. The remaining matches
  // keep byte order, and "readme" is not among them because it is no match.
  EXPECT_EQ(choice.name, "hello-dbgsym_1.0-1_amd64.deb");
  EXPECT_EQ(choice.left, (std::vector<std::string>{"hello_1.0-1_amd64.deb", "z.deb"}));
  EXPECT_TRUE(findAmong({"a.deb"}).left.empty());
}

TEST(FindPackages, GivesEveryMatchOnceInByteOrder) {
  const TempDir dir;
  for (const char* name : {"hello_1.0-1_amd64.deb", "hello-dbgsym_1.0-1_amd64.deb",
                           "hello-doc_1.0-1_all.deb", "other_2_all.deb", "notes.txt"}) {
    std::ofstream(dir.path() / name).put('x');
  }
  struct PatternsCase {
    std::vector<std::string> patterns;
    std::vector<std::string> names;
  };
  // The '_' in "hello_*.deb" keeps out hello-dbgsym and hello-doc. In "hello-d[a-n]*" the set
  // takes the 'b' of dbgsym but not the 'o' of doc, and the dbgsym package comes first in the
  // result although its pattern is given second.
  const PatternsCase cases[] = {
      {{"hello_*.deb"}, {"hello_1.0-1_amd64.deb"}},
      // Two patterns that match the same entry give it once, in byte order.
      {{"hello_*.deb", "*.deb"},
       {"hello-dbgsym_1.0-1_amd64.deb", "hello-doc_1.0-1_all.deb", "hello_1.0-1_amd64.deb",
        "other_2_all.deb"}},
      {{"other_?_all.deb", "hello-d[a-n]*"}, {"hello-dbgsym_1.0-1_amd64.deb", "other_2_all.deb"}},
      {{"*.txt"}, {"notes.txt"}},
      {{"*.udeb", "x*"}, {}},
  };
  for (const PatternsCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.patterns));
    const PackageMatches matches = findPackages(dir.path(), c.patterns);
    EXPECT_EQ(matches.names, c.names);
    EXPECT_EQ(matches.error, 0);
  }
}

TEST(FindPackages, LooksInTheDirectoryPartOfEachPatternAndTellsWhatItLeft) {
  const TempDir dir;
  // The directories must exist before the loop, since opening a stream for writing does not create
  // them.
  std::filesystem::create_directories(dir.path() / "out" / "doc");
  for (const char* name : {"hello_1.0-1_amd64.deb", "hello-dbgsym_1.0-1_amd64.deb", "notes.txt",
                           "out/hello_2.0-1_amd64.deb", "out/other_1_all.deb", "out/x.changes",
                           "out/doc/hello-doc_2.0-1_all.deb"}) {
    std::ofstream(dir.path() / name).put('x');
  }
  struct PatternsCase {
    std::vector<std::string> patterns;
    std::vector<std::string> names;
    std::vector<std::string> left;
  };
  const PatternsCase cases[] = {
      {{"out/*.deb"}, {"out/hello_2.0-1_amd64.deb", "out/other_1_all.deb"}, {}},
      // Names in byte order of the whole path; each directory looked in once.
      {{"out/h*", "hello_*.deb", "out/doc/*", "out/o*"},
       {"hello_1.0-1_amd64.deb", "out/doc/hello-doc_2.0-1_all.deb", "out/hello_2.0-1_amd64.deb",
        "out/other_1_all.deb"},
       {"hello-dbgsym_1.0-1_amd64.deb"}},
      // The directory part is literal: no glob in it.
      {{"o*/*.deb", "out/doc/"}, {}, {"out/doc/hello-doc_2.0-1_all.deb"}},
      {{"hello_*.deb"}, {"hello_1.0-1_amd64.deb"}, {"hello-dbgsym_1.0-1_amd64.deb"}},
      {{"out/x.*"}, {"out/x.changes"}, {"out/hello_2.0-1_amd64.deb", "out/other_1_all.deb"}},
  };
  for (const PatternsCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.patterns));
    const PackageMatches matches = findPackages(dir.path(), c.patterns);
    EXPECT_EQ(matches.names, c.names);
    EXPECT_EQ(matches.left, c.left);
  }
  // The first directory that cannot be read, by its directory part.
  const std::vector<std::string> missing = {"*.deb", "gone/*.deb", "notes.txt/*", "out/*"};
  // Two of the four directories cannot be read: "gone/" does not exist and "notes.txt/" is a plain
  // file. The error kept is that of "gone/", and it does not stop the search in "out/".
  const PackageMatches matches = findPackages(dir.path(), missing);
  EXPECT_EQ(matches.error, ENOENT);
  EXPECT_EQ(matches.error_dir, "gone/");
  // The other directories are read whole: two entries here, four in out (its directory too).
  EXPECT_EQ(matches.names.size(), 6u);
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(GlobMatch, MatchesStarsQuestionMarksAndPlainBytes) {
  // A pattern has to cover the whole name, and a leading dot gets no special treatment. The é
  // literals are split before "c" because "\xa9c" would be read as a single hex escape.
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
  // A ']' right after "[" or "[!" belongs to the set, and a '-' at either end of a set stands for
  // itself. Without a closing ']' the '[' is plain text, so "x[ab" asks for those four bytes and
  // does not match "xa".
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
  // Separators in a row count as one, and those at the ends give no empty pattern: " a*.deb ,,
  // b.deb\n\tc?.deb " holds three patterns.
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
