/*
 * Checks how a repository's version listing is read and how its references are split into versions
 * to keep and versions to remove. The split tests build their references with `listed`, so they do
 * not depend on the JSON reader, and compare only the version strings that `versionsOf` takes out,
 * order included. The reading tests go the other way and feed raw JSON to the reader, with exact
 * error texts and a bound on the number of entries. The last test covers the text that shows a set
 * of versions to the user.
 */
#include "requests/prune_versions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/limits.h"
#include "util/redact.h"

namespace debpublish {
namespace {

// Only the name and architecture of this package appear in the expected error texts, as "hello
// amd64"; its version does not.
const AddedPackage kHello{"hello", "1.0-1", "amd64"};

// The hash is the same in every reference, so two calls with equal arguments give equal
// references. The test of repeated references relies on that.
ListedRef listed(const std::string& version, const std::string& name = "hello",
                 const std::string& arch = "amd64") {
  return {"P" + arch + " " + name + " " + version + " 681ae7fa7d90f860", name, version, arch};
}

std::vector<std::string> versionsOf(const std::vector<ListedRef>& refs) {
  std::vector<std::string> versions;
  for (const ListedRef& ref : refs) versions.push_back(ref.version);
  return versions;
}

TEST(PruneVersions, KeepsTheNewestByDebianOrderAndTheOneAdded) {
  // The listing is out of order on purpose. From newest to oldest, the five hello amd64 versions
  // are 1:0.5, 1.0.1, 1.0-1, 1.0, 1.0~rc1: an epoch outranks the rest of the version, and a tilde
  // sorts before the end of the text. The hello-doc and i386 entries belong to other packages, so
  // they may show up in a result only where that package was added.
  const std::vector<ListedRef> all = {listed("1.0.1"),
                                      listed("1.0~rc1"),
                                      listed("1:0.5"),
                                      listed("1.0"),
                                      listed("1.0-1"),
                                      listed("0.1", "hello-doc"),
                                      listed("9", "hello", "i386")};
  const AddedPackage doc{"hello-doc", "0.1", "amd64"};
  const struct {
    // Counts the newest versions kept for each package; an added version outside that count is
    // kept on top of it. With keep 2 and 1.0~rc1, 1.0 and 1.0.1 added, the newest two are 1:0.5
    // and 1.0.1, the other two added ones stay as well, and only 1.0-1 is removed.
    std::size_t keep;
    std::vector<AddedPackage> added;
    // Both lists run from newest to oldest within a package, whatever the order of the listing or
    // of the added packages.
    std::vector<std::string> kept;
    std::vector<std::string> removed;
  } cases[] = {
      {1, {{"hello", "1:0.5", "amd64"}}, {"1:0.5"}, {"1.0.1", "1.0-1", "1.0", "1.0~rc1"}},
      {2, {{"hello", "1:0.5", "amd64"}}, {"1:0.5", "1.0.1"}, {"1.0-1", "1.0", "1.0~rc1"}},
      {5, {{"hello", "1:0.5", "amd64"}}, {"1:0.5", "1.0.1", "1.0-1", "1.0", "1.0~rc1"}, {}},
      // An older version added stays beside the newest.
      {1, {{"hello", "1.0", "amd64"}}, {"1:0.5", "1.0"}, {"1.0.1", "1.0-1", "1.0~rc1"}},
      // The added version compared as a version: 0:1.0 is 1.0.
      {1, {{"hello", "0:1.0", "amd64"}}, {"1:0.5", "1.0"}, {"1.0.1", "1.0-1", "1.0~rc1"}},
      // Every version of one name that the run added stays, whatever their order.
      {1,
       {{"hello", "1.0-1", "amd64"}, {"hello", "1.0.1", "amd64"}},
       {"1:0.5", "1.0.1", "1.0-1"},
       {"1.0", "1.0~rc1"}},
      {1,
       {{"hello", "1.0.1", "amd64"}, {"hello", "1.0-1", "amd64"}},
       {"1:0.5", "1.0.1", "1.0-1"},
       {"1.0", "1.0~rc1"}},
      {2,
       {{"hello", "1.0~rc1", "amd64"}, {"hello", "1.0", "amd64"}, {"hello", "1.0.1", "amd64"}},
       {"1:0.5", "1.0.1", "1.0", "1.0~rc1"},
       {"1.0-1"}},
      // Two packages: each is pruned once, in the order of the added.
      {1, {{"hello", "1.0", "amd64"}, doc}, {"1:0.5", "1.0", "0.1"}, {"1.0.1", "1.0-1", "1.0~rc1"}},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the count and the added packages identify a failing one.
    std::string trace = std::to_string(c.keep) + " with";
    for (const AddedPackage& added : c.added) trace += " " + added.name + " " + added.version;
    SCOPED_TRACE(trace);
    const Pruning pruning = splitVersions(all, c.added, c.keep);
    EXPECT_EQ(versionsOf(pruning.kept), c.kept);
    EXPECT_EQ(versionsOf(pruning.removed), c.removed);
  }
}

TEST(PruneVersions, NamesEachListedReferenceOnce) {
  // A listing that repeats references, and two added packages of one name.
  const std::vector<ListedRef> all = {listed("0.8"), listed("0.9"), listed("0.8"),
                                      listed("1.0"), listed("0.9"), listed("1.1")};
  const std::vector<AddedPackage> added = {{"hello", "1.0", "amd64"}, {"hello", "1.1", "amd64"}};
  // With keep 1, version 1.1 stays as the newest and as an added one, and 1.0 stays because it was
  // added. The listing holds 0.9 and 0.8 twice, yet each may appear only once among the removed.
  const Pruning pruning = splitVersions(all, added, 1);
  EXPECT_EQ(versionsOf(pruning.kept), (std::vector<std::string>{"1.1", "1.0"}));
  EXPECT_EQ(versionsOf(pruning.removed), (std::vector<std::string>{"0.9", "0.8"}));
}

TEST(PruneVersions, ReadsAListingStrictly) {
  const Redactor none;
  // The package passed in does not filter the listing: the hello-doc reference for i386 comes
  // through although hello amd64 was asked for.
  const Result<std::vector<ListedRef>> good = readVersionListing(
      R"(["Pamd64 hello 1:1.0+b1~rc 681ae7fa7d90f860","Pi386 hello-doc 0.1 0a"])", kHello, none);
  ASSERT_TRUE(good.ok()) << good.error();
  ASSERT_EQ(good.value().size(), 2u);
  EXPECT_EQ(good.value()[0].version, "1:1.0+b1~rc");
  EXPECT_EQ(good.value()[1].name, "hello-doc");
  EXPECT_EQ(good.value()[1].architecture, "i386");
  const std::string bad =
      R"(server listed a reference that is no "P<arch> <name> <version> <hash>": )";
  // Each bad entry breaks one rule: exactly four fields, a leading P, an architecture after it, a
  // lower-case name, a hash that is lower-case hex and not empty, and no slash in the version. One
  // bad entry fails the whole listing, and the error quotes it.
  const std::pair<std::string, std::string> cases[] = {
      {R"(["Pamd64 hello 1.0"])", bad + R"("Pamd64 hello 1.0")"},
      {R"(["Pamd64 hello 1.0 ab cd"])", bad + R"("Pamd64 hello 1.0 ab cd")"},
      {R"(["amd64 hello 1.0 ab"])", bad + R"("amd64 hello 1.0 ab")"},
      {R"(["P hello 1.0 ab"])", bad + R"("P hello 1.0 ab")"},
      {R"(["Pamd64 Hello 1.0 ab"])", bad + R"("Pamd64 Hello 1.0 ab")"},
      {R"(["Pamd64 hello 1.0 AB"])", bad + R"("Pamd64 hello 1.0 AB")"},
      {R"(["Pamd64 hello 1.0 "])", bad + R"("Pamd64 hello 1.0 ")"},
      {R"(["Pamd64 hello 1.0/x ab"])", bad + R"("Pamd64 hello 1.0/x ab")"},
      {R"([null])", bad + R"("null")"},
      {R"("Pamd64 hello 1.0 ab")",
       "server answered the version listing of hello amd64 with no JSON array"},
  };
  for (const auto& [answer, error] : cases) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(readVersionListing(answer, kHello, none).error(), error);
  }
}

TEST(PruneVersions, TakesAListingUpToItsBound) {
  const Redactor none;
  // The closing bracket is left off, so the same text can be closed at the bound or extended by
  // one more entry first.
  std::string answer = "[";
  for (std::size_t i = 0; i < limits::kListedVersions; ++i) {
    answer += std::string(i == 0 ? "" : ",") + R"("Pamd64 hello 1.0 ab")";
  }
  EXPECT_TRUE(readVersionListing(answer + "]", kHello, none).ok());
  // The entries are all the same reference, so the bound applies to entries listed and not to
  // distinct references.
  EXPECT_EQ(readVersionListing(answer + R"(,"Pamd64 hello 1.0 ab"])", kHello, none).error(),
            "server listed more than " + std::to_string(limits::kListedVersions) +
                " references for hello amd64");
}

TEST(PruneVersions, ShowsTheVersionsAsTheDryRunNamesThem) {
  // References are joined in the order given, and an empty set reads "nothing" instead of leaving
  // a blank.
  EXPECT_EQ(shownVersions(std::vector<ListedRef>{listed("0.9-1"), listed("0.8-1")}),
            "hello 0.9-1 amd64, hello 0.8-1 amd64");
  EXPECT_EQ(shownVersions({}), "nothing");
}

}  // namespace
}  // namespace debpublish
