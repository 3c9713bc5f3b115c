/*
 * Checks the comparison of a server's JSON answer with what the caller expects:
 * publicationMismatch for a published distribution, repositoryMismatch for a repository. Both
 * return an empty string on a match and otherwise a sentence that says what is wrong, so the tests
 * compare whole texts. Publication answers are put together from a few values by a helper, and a
 * Redactor masks secrets in what a message quotes from the server.
 */
#include "requests/find_publication.h"

#include <gtest/gtest.h>

#include <string>

#include "requests/check_repository.h"

namespace debpublish {
namespace {

// One underscore stands for a slash and two for one underscore, with pairs taken from the left:
// "a___b" is a pair and a single, so "a_/b". The empty folder is the root, which the server lists
// as ".".
TEST(FindPublication, ReadsTheFolderAsTheServerWritesAPrefixInAPath) {
  const struct {
    const char* folder;
    const char* prefix;
  } cases[] = {
      {"", "."},
      {"debian", "debian"},
      {"a_b", "a/b"},
      {"a__b", "a_b"},
      {"a___b", "a_/b"},
      {"a____b", "a__b"},
      {"_a", "/a"},
      {"a_", "a/"},
      {"__", "_"},
      {"_", "/"},
      {".", "."},
      {"a/b", "a/b"},
      {"ubuntu_x__y", "ubuntu/x_y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(listedPrefix(c.folder), c.prefix);
  }
}

// A publication as the server lists it, fed by `sources` (a JSON array).
std::string listed(const std::string& storage, const std::string& prefix,
                   const std::string& distribution, const std::string& kind = "local",
                   const std::string& sources = R"([{"Component":"main","Name":"main"}])") {
  // The values go into the JSON unescaped, so a quote or backslash in one would break the answer.
  return R"({"Storage":")" + storage + R"(","Prefix":")" + prefix + R"(","Distribution":")" +
         distribution + R"(","SourceKind":")" + kind + R"(","Sources":)" + sources + "}";
}

TEST(FindPublication, FindsThePublicationOrSaysWhatTheServerHasInstead) {
  // The name "main" is looked for twice: in the storage "s3:main" and as the Name of one of the
  // publication's sources.
  const PublicationWanted wanted{"main", "ubuntu", "jammy"};
  const std::string jammy = listed("s3:main", "ubuntu", "jammy");
  const std::string focal = listed("s3:main", "ubuntu", "focal");
  // Entries that are no objects, such as 7 or "x", are passed over. Messages write a listed prefix
  // back in folder form: "a/b_c" becomes "a_b__c", "." becomes nothing, and an empty storage drops
  // its part of the name.
  const struct {
    const char* name;
    std::string answer;
    std::string mismatch;
  } cases[] = {
      {"the one publication", "[" + jammy + "]", ""},
      {"among others", "[" + focal + ",7," + jammy + "]", ""},
      {"with more sources",
       "[" +
           listed("s3:main", "ubuntu", "jammy", "local",
                  R"([{"Name":"other"},{"Component":"main","Name":"main"}])") +
           "]",
       ""},
      {"another distribution", "[" + focal + "]",
       "no publication s3:main:ubuntu/jammy on the server; it has s3:main:ubuntu/focal"},
      {"other storage and prefixes",
       "[" + listed("s3:other", "ubuntu", "jammy") + "," + listed("", "a/b_c", "jammy") + "," +
           listed("s3:main", ".", "jammy") + ",\"x\"]",
       "no publication s3:main:ubuntu/jammy on the server; it has s3:other:ubuntu/jammy, "
       "a_b__c/jammy, s3:main:/jammy"},
      {"none", "[]", "no publication s3:main:ubuntu/jammy on the server; it has none"},
      {"another source",
       "[" + listed("s3:main", "ubuntu", "jammy", "local", R"([{"Name":"other"}])") + "]",
       R"(publication s3:main:ubuntu/jammy publishes "other", not "main")"},
      {"sources that are no objects",
       "[" + listed("s3:main", "ubuntu", "jammy", "local", R"([1,{"Name":2}])") + "]",
       R"(publication s3:main:ubuntu/jammy publishes "", "", not "main")"},
      {"no sources", "[" + listed("s3:main", "ubuntu", "jammy", "local", "[]") + "]",
       R"(publication s3:main:ubuntu/jammy publishes nothing, not "main")"},
      {"snapshots", "[" + listed("s3:main", "ubuntu", "jammy", "snapshot") + "]",
       R"(publication s3:main:ubuntu/jammy is of source kind "snapshot", not "local")"},
      {"no JSON", "<html>", "server answered the publication query with no JSON array"},
      {"an object", "{}", "server answered the publication query with no JSON array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(publicationMismatch(c.answer, wanted, Redactor{}), c.mismatch);
  }
}

TEST(FindPublication, HidesSecretsAndClipsWhatTheServerNames) {
  // The empty folder must match the listed prefix ".", or the second check would report a missing
  // publication instead of its sources.
  const PublicationWanted wanted{"main", "", "stable"};
  const Redactor redactor({"hunter2-secret"});
  EXPECT_EQ(
      publicationMismatch("[" + listed("s3:hunter2-secret", ".", "stable") + "]", wanted, redactor),
      "no publication s3:main:/stable on the server; it has s3:***:/stable");
  EXPECT_EQ(
      publicationMismatch(
          "[" + listed("s3:main", ".", "stable", "local", R"([{"Name":"hunter2-secret"}])") + "]",
          wanted, redactor),
      R"(publication s3:main:/stable publishes "***", not "main")");
  // A name of 2000 letters must give a message under 600 bytes that still opens with the wanted
  // publication.
  const std::string many(2000, 'd');
  const std::string clipped =
      publicationMismatch("[" + listed("s3:main", ".", many) + "]", wanted, redactor);
  EXPECT_TRUE(
      clipped.starts_with("no publication s3:main:/stable on the server; it has "
                          "s3:main:/ddd"))
      << clipped;
  EXPECT_LT(clipped.size(), 600u);
}

TEST(CheckRepository, TakesAnObjectNamingTheRepository) {
  // Only Name counts, and it must be a string: further fields are ignored, while an array holding
  // "main" fails just like an answer that is not JSON.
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

}  // namespace
}  // namespace debpublish
