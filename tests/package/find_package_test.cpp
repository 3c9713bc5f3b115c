#include "package/find_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  for (const char* name : names) std::ofstream(dir.path() / name).put('x');
  const WorkingDir cwd(dir.path());
  return findPackage();
}

struct ChoiceCase {
  std::initializer_list<const char*> names;
  const char* chosen;
};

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

TEST(FindPackage, GivesNoNameWhenNothingMatches) {
  const PackageChoice choice = findAmong({"x.DEB", "x.deb.bak", "readme"});
  EXPECT_EQ(choice.name, "");
  EXPECT_EQ(choice.error, 0);
}

TEST(FindPackage, MatchesDirectoriesAndDanglingLinksByName) {
  const TempDir dir;
  ASSERT_EQ(mkdir((dir.path() / "b.deb").c_str(), 0755), 0);
  ASSERT_EQ(symlink("missing-target", (dir.path() / "a.deb").c_str()), 0);
  const WorkingDir cwd(dir.path());
  EXPECT_EQ(findPackage().name, "a.deb");
  ASSERT_EQ(unlink((dir.path() / "a.deb").c_str()), 0);
  EXPECT_EQ(findPackage().name, "b.deb");
}

TEST(FindPackage, TellsTheMatchesItLeft) {
  const PackageChoice choice =
      findAmong({"hello_1.0-1_amd64.deb", "hello-dbgsym_1.0-1_amd64.deb", "readme", "z.deb"});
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
  const WorkingDir cwd(dir.path());
  struct PatternsCase {
    std::vector<std::string> patterns;
    std::vector<std::string> names;
  };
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
    const PackageMatches matches = findPackages(c.patterns);
    EXPECT_EQ(matches.names, c.names);
    EXPECT_EQ(matches.error, 0);
  }
}

}  // namespace
}  // namespace debpublish
