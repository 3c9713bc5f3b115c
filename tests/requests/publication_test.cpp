/*
 * Checks how the wanted publication is found in the server's listing and how the body of a publish
 * request is written. The search tests put JSON listings together with `listed` and compare the
 * mismatch text, where an empty text means that the publication was found with the right source.
 * They also cover the component handed back, hidden secrets, clipped messages, very long listings
 * and JSON nested too deep. The body tests compare exact bytes, because the passphrase appears
 * twice and its escaping changes the length.
 */
#include "requests/publication.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// Underscores are read in pairs from the left: a pair stands for one underscore and a single one
// for a slash. So "a___b" gives "_" for the first two and "/" for the third, which makes "a_/b".
// An empty folder is the root, written ".", and a slash already in the folder stays as it is.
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
  // The values are pasted in without escaping, so a caller must pass text that is valid inside a
  // JSON string. `sources` goes in raw, which lets the tests put numbers, empty arrays or deep
  // nesting there.
  return R"({"Storage":")" + storage + R"(","Prefix":")" + prefix + R"(","Distribution":")" +
         distribution + R"(","SourceKind":")" + kind + R"(","Sources":)" + sources + "}";
}

TEST(FindPublication, GivesTheComponentThatThePublicationPublishesTheRepositoryIn) {
  // No storage is given here, which selects the repository's own S3 storage; the listing must
  // therefore say "s3:main" for the entry to match.
  const PublicationWanted wanted{"main", "ubuntu", "jammy"};
  const struct {
    const char* name;
    std::string sources;
    // The component comes from the source whose Name is the wanted repository and not from the
    // first source: the second case must give "non-free", not "main".
    const char* component;
  } cases[] = {
      {"its own component", R"([{"Component":"contrib","Name":"main"}])", "contrib"},
      {"among other repositories",
       R"([{"Component":"main","Name":"other"},{"Component":"non-free","Name":"main"}])",
       "non-free"},
      {"none named", R"([{"Name":"main"}])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting value shows that the function writes the component even when the source names
    // none; it must then be empty and not left at "unset".
    std::string component = "unset";
    EXPECT_EQ(
        publicationMismatch("[" + listed("s3:main", "ubuntu", "jammy", "local", c.sources) + "]",
                            wanted, Redactor{}, &component),
        "");
    EXPECT_EQ(component, c.component);
  }
}

TEST(FindPublication, FindsThePublicationOrSaysWhatTheServerHasInstead) {
  const PublicationWanted wanted{"main", "ubuntu", "jammy"};
  // The two entries differ only in their distribution, so a match has to compare that field too.
  const std::string jammy = listed("s3:main", "ubuntu", "jammy");
  const std::string focal = listed("s3:main", "ubuntu", "focal");
  // Built from the limit itself, so the expected text follows a change of the allowed depth.
  const std::string kTooDeep = "server answered with JSON nested more than " +
                               std::to_string(limits::kJsonDepth) + " levels deep";
  // Array elements that are not objects, such as 7 or "x", are passed over and not named in the
  // message. The others are named as a publish path writes them: no storage with prefix "a/b_c"
  // becomes "a_b__c/jammy", and "." under "s3:main" becomes "s3:main:/jammy". A source without a
  // readable name is shown as "". Nesting that is too deep fails the whole answer, even when it
  // sits in a publication nobody asked for.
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
      {"a value nested too deep in another publication",
       "[" +
           listed("s3:main", "ubuntu", "focal", "local",
                  std::string(200000, '[') + std::string(200000, ']')) +
           "," + jammy + "]",
       kTooDeep},
      {"a value nested too deep in the sources of the one publication",
       "[" +
           listed("s3:main", "ubuntu", "jammy", "local",
                  "[" + std::string(200000, '[') + std::string(200000, ']') + "]") +
           "]",
       kTooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The component argument is left out here, so it has to stay optional.
    EXPECT_EQ(publicationMismatch(c.answer, wanted, Redactor{}), c.mismatch);
  }
}

TEST(FindPublication, ReadsAListingOfAnyLengthToTheWantedPublication) {
  const PublicationWanted wanted{"main", "ubuntu", "jammy"};
  // Each entry in this text ends with a comma, so another element must follow it before the array
  // closes. That is why the case without a match ends in "7]".
  std::string others;
  std::string named;  // the others as the mismatch names them
  for (int i = 0; i < 20000; ++i) {
    const std::string distro = "focal-" + std::to_string(i);
    others += listed("s3:main", "ubuntu", distro) + ",";
    // Repeats the joining that the message does, in listing order with ", " between the names. The
    // expected text then runs through the same clipping as the message, so the test does not fix
    // the length itself.
    named += (named.empty() ? "" : ", ") + std::string("s3:main:ubuntu/") + distro;
  }
  // The second case lists the wanted publication twice, first with another source and then with
  // the right one. The first entry decides, so the answer is a mismatch although a later entry
  // would fit.
  const struct {
    const char* name;
    std::string answer;
    std::string mismatch;
  } cases[] = {
      {"after 20,000 others", "[" + others + listed("s3:main", "ubuntu", "jammy") + "]", ""},
      {"after 20,000 others, of another source",
       "[" + others + listed("s3:main", "ubuntu", "jammy", "local", R"([{"Name":"other"}])") + "," +
           listed("s3:main", "ubuntu", "jammy") + "]",
       R"(publication s3:main:ubuntu/jammy publishes "other", not "main")"},
      {"not among 20,000 others", "[" + others + "7]",
       "no publication s3:main:ubuntu/jammy on the server; it has " +
           std::string(clippedToMessageLength(named))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(publicationMismatch(c.answer, wanted, Redactor()), c.mismatch);
  }
}

TEST(FindPublication, HidesSecretsAndClipsWhatTheServerNames) {
  // An empty prefix means the root, which the server lists as "."; the message then has nothing
  // between the colon and the slash.
  const PublicationWanted wanted{"main", "", "stable"};
  // Names from the server can contain a secret, both in a storage and in a source, so each of the
  // two messages must show *** in its place.
  const Redactor redactor({"hunter2-secret"});
  EXPECT_EQ(
      publicationMismatch("[" + listed("s3:hunter2-secret", ".", "stable") + "]", wanted, redactor),
      "no publication s3:main:/stable on the server; it has s3:***:/stable");
  EXPECT_EQ(
      publicationMismatch(
          "[" + listed("s3:main", ".", "stable", "local", R"([{"Name":"hunter2-secret"}])") + "]",
          wanted, redactor),
      R"(publication s3:main:/stable publishes "***", not "main")");
  // A distribution of 2000 characters must not fill the message. The fixed start has to survive
  // with the first letters of the name, and the whole must stay under 600 bytes.
  const std::string many(2000, 'd');
  const std::string clipped =
      publicationMismatch("[" + listed("s3:main", ".", many) + "]", wanted, redactor);
  EXPECT_TRUE(
      clipped.starts_with("no publication s3:main:/stable on the server; it has "
                          "s3:main:/ddd"))
      << clipped;
  EXPECT_LT(clipped.size(), 600u);
}

TEST(PublishBody, ForEmptyPassphrase) {
  Body body;
  encodePublishBody("", body);
  EXPECT_EQ(body.content_type, "application/json");
  // The body has no spaces and its keys are in alphabetical order. The passphrase is written once
  // at the top level and once under Signing, and both are present even when it is empty.
  EXPECT_EQ(body.bytes, R"({"Architectures":["amd64"],"Passphrase":"","Signing":{"Batch":true,)"
                        R"("Passphrase":""},"SourceKind":"local"})");
  EXPECT_EQ(body.bytes.size(), 105u);
}

TEST(PublishBody, CarriesEscapedPassphraseTwice) {
  Body body;
  encodePublishBody("a\"<\n", body);
  EXPECT_EQ(body.bytes,
            R"({"Architectures":["amd64"],"Passphrase":"a\"\u003c\n","Signing":{"Batch":true,)"
            R"("Passphrase":"a\"\u003c\n"},"SourceKind":"local"})");
}

TEST(PublishBody, LengthIs105PlusTwiceTheEscapedLength) {
  struct LengthCase {
    std::string_view passphrase;
    std::string_view escaped;
    std::size_t length;
  };
  const LengthCase cases[] = {
      {"", "", 105},
      {"abc", "abc", 111},
      {"\"", R"(\")", 109},
      {"\\", R"(\\)", 109},
      {"<", R"(\u003c)", 117},
      {"&", R"(\u0026)", 117},
      {"\n", R"(\n)", 109},
      {"\xC3\xA9", "\xC3\xA9", 109},
      {"\xE2\x80\xA8", R"(\u2028)", 117},
      {"\xFF", R"(\ufffd)", 117},
      {"a>b", R"(a\u003eb)", 121},
      {"\x01", R"(\u0001)", 117},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.passphrase)));
    Body body;
    encodePublishBody(c.passphrase, body);
    EXPECT_EQ(body.bytes.size(), c.length);
    EXPECT_EQ(body.bytes.size(), 105 + 2 * c.escaped.size());
    // The length alone would not show where the passphrase went, so the Signing copy is looked up
    // with the text around it.
    EXPECT_NE(body.bytes.find(R"("Signing":{"Batch":true,"Passphrase":")" + std::string(c.escaped) +
                              R"("},)"),
              std::string::npos);
  }
}

TEST(PublishBody, AsksToOverwriteThePoolsFilesWhenReplacing) {
  Body body;
  encodePublishBody("pw", body, /*force_overwrite=*/true);
  EXPECT_EQ(body.bytes, R"({"Architectures":["amd64"],"ForceOverwrite":true,"Passphrase":"pw",)"
                        R"("Signing":{"Batch":true,"Passphrase":"pw"},"SourceKind":"local"})");
  // The added member, with its quotes, colon and comma, takes 22 bytes, and "pw" takes 2 bytes in
  // each copy: 105 + 22 + 4 = 131.
  EXPECT_EQ(body.bytes.size(), 105u + 22u + 2 * 2u);
  EXPECT_TRUE(body.holds_secret);
}

TEST(FindPublication, MatchesAnotherStorageByItsListedStorageAndPrefix) {
  // The server lists its own local storage with an empty Storage, while a named storage is listed
  // under its full name.
  const StorageName local = storageNamed("local");
  const StorageName site = storageNamed("filesystem:site");
  // Three entries share the distribution "stable" and two share the prefix "debian" as well, so a
  // match has to rest on storage and prefix together.
  const std::string listing = "[" + listed("s3:main", "debian", "stable") + "," +
                              listed("", "debian", "stable") + "," + listed("", ".", "stable") +
                              "," + listed("filesystem:site", "a/b", "stable") + "]";
  // A wanted prefix is compared in its plain form. For the prefix "a_b" the path form is "a__b",
  // while the listed "a/b" is written "a_b"; the two look alike only if one form is taken for the
  // other, so this case must be a mismatch.
  const struct {
    const char* name;
    PublicationWanted wanted;
    std::string mismatch;
  } cases[] = {
      {"local", {"main", "debian", "stable", local}, ""},
      {"local at the root", {"main", "", "stable", local}, ""},
      {"named, a prefix with /", {"main", "a/b", "stable", site}, ""},
      {"the repository's S3 storage", {"main", "debian", "stable"}, ""},
      {"named, the prefix as a path writes it",
       {"main", "a_b", "stable", site},
       "no publication filesystem:site:a__b/stable on the server; it has s3:main:debian/stable, "
       "debian/stable, :./stable, filesystem:site:a_b/stable"},
      {"local, another prefix",
       {"main", "ubuntu", "stable", local},
       "no publication ubuntu/stable on the server; it has s3:main:debian/stable, debian/stable, "
       ":./stable, filesystem:site:a_b/stable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(publicationMismatch(listing, c.wanted, Redactor{}), c.mismatch);
  }
}

// The mark has to be set by the encoder itself, since the test sets nothing on the body
// beforehand.
TEST(PublishBody, IsMarkedAsHoldingASecret) {
  Body body;
  encodePublishBody("se<cret\"", body);
  EXPECT_TRUE(body.holds_secret);
}

}  // namespace
}  // namespace debpublish
