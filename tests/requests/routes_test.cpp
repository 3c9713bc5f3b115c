/*
 * Checks the request paths built for uploads, adds, publishing, package queries and tasks, and the
 * storage and prefix rules behind the publish paths. Most tests are tables: each row calls a path
 * function while the table is built, and `expectPaths` compares the finished text. Directory names
 * and query values are percent-encoded, but values from the settings go in unchanged.
 * `storageNamed` turns a setting into the storage that decides how a publication's prefix is
 * written.
 */
#include "requests/routes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace debpublish {
namespace {

// Stands for the server's own storage, which a publish path writes with no storage name in front.
const StorageName kLocal = storageNamed("local");

struct RouteCase {
  const char* route;
  // Owns its text because the path functions' results are stored here; the other two members only
  // point at literals.
  std::string path;
  const char* expected;
};

// Reports each mismatch with the label of its row and goes on, so one wrong path does not hide the
// others.
void expectPaths(std::initializer_list<RouteCase> cases) {
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(c.path, c.expected);
  }
}

TEST(Routes, BuildEachPathFromTheSettingsAndTheUploadDirectory) {
  // In a directory name only %, ? and # are encoded, while spaces and other signs stay. The % has
  // to be encoded too: a directory really named "%3F" becomes "%253F" and so is not taken for "?".
  // In a query value + becomes %2B, since a plain + there can be read as a space. The root prefix
  // is empty under the repository's S3 storage, as in "s3:main:/stable", but "." under the other
  // storages. Of the two add options, forceReplace comes first, and the second is joined with &.
  expectPaths({
      {"upload", uploadDirPath("hello-1.0-1"), "/api/files/hello-1.0-1"},
      {"upload of a directory whose name holds %, ? and #", uploadDirPath("100%-a?b#c"),
       "/api/files/100%25-a%3Fb%23c"},
      {"upload of a directory whose name looks encoded", uploadDirPath("%3F"), "/api/files/%253F"},
      {"upload of a directory whose name holds other signs", uploadDirPath("a b!(c)-1"),
       "/api/files/a b!(c)-1"},
      {"add", addFilesPath("main", "hello-1.0-1"), "/api/repos/main/file/hello-1.0-1"},
      {"add of a directory whose name holds %, ? and #", addFilesPath("main", "100%-a?b#c"),
       "/api/repos/main/file/100%25-a%3Fb%23c"},
      {"add that replaces", addFilesPath("main", "hello-1.0-1", {.replace = true}),
       "/api/repos/main/file/hello-1.0-1?forceReplace=1"},
      {"add that replaces, of a directory whose name holds ?",
       addFilesPath("main", "a?b", {.replace = true}), "/api/repos/main/file/a%3Fb?forceReplace=1"},
      {"add as a task", addFilesPath("main", "hello-1.0-1", {.as_task = true}),
       "/api/repos/main/file/hello-1.0-1?_async=true"},
      {"add that replaces, as a task",
       addFilesPath("main", "hello-1.0-1", {.replace = true, .as_task = true}),
       "/api/repos/main/file/hello-1.0-1?forceReplace=1&_async=true"},
      {"publish", publicationPath({"main", "ubuntu", "jammy"}),
       "/api/publish/s3:main:ubuntu/jammy"},
      {"publish as a task", publicationPath({"main", "ubuntu", "jammy"}, {.as_task = true}),
       "/api/publish/s3:main:ubuntu/jammy?_async=true"},
      {"publish at the root", publicationPath({"main", "", "stable"}),
       "/api/publish/s3:main:/stable"},
      {"publish to the server's own storage", publicationPath({"main", "debian", "stable", kLocal}),
       "/api/publish/debian/stable"},
      {"publish to the server's own storage at the root",
       publicationPath({"main", "", "stable", kLocal}), "/api/publish/:./stable"},
      {"publish to a named storage",
       publicationPath({"main", "a/b", "stable", storageNamed("filesystem:site")}),
       "/api/publish/filesystem:site:a_b/stable"},
      {"publish to a named storage at the root",
       publicationPath({"main", "", "stable", storageNamed("s3:bucket")}),
       "/api/publish/s3:bucket:./stable"},
      {"publish to the server's own storage, a folder of _ and /",
       publicationPath({"main", "a_b/c__d", "stable", kLocal}), "/api/publish/a__b_c____d/stable"},
      {"check", packageQueryPath("main", "hello_1.0-1_amd64"),
       "/api/repos/main/packages?q=hello_1.0-1_amd64"},
      {"check of a reference with an epoch", packageQueryPath("main", "hello_1:1.0+b1~rc_amd64"),
       "/api/repos/main/packages?q=hello_1%3A1.0%2Bb1~rc_amd64"},
      {"version listing", packageVersionsPath("main", "hello", "amd64"),
       "/api/repos/main/packages?q=Name%20(hello)%2C%20%24Architecture%20(amd64)"},
      {"version listing of a name with + and .", packageVersionsPath("main", "libc++1.0", "arm64"),
       "/api/repos/main/packages?q=Name%20(libc%2B%2B1.0)%2C%20%24Architecture%20(arm64)"},
      {"removal of packages", repoPackagesPath("main"), "/api/repos/main/packages"},
      {"repository", repoPath("main"), "/api/repos/main"},
      {"publications", publicationsPath(), "/api/publish"},
      {"tasks", tasksPath(), "/api/tasks"},
      {"task", taskPath(12), "/api/tasks/12"},
      {"task's return value", taskReturnValuePath(3), "/api/tasks/3/return_value"},
      {"task's output", taskOutputPath(3), "/api/tasks/3/output"},
  });
}

// Repository, prefix and distribution go into the path unencoded, even with a space, ? or #. The
// prefix "a_b" also keeps its single underscore under the repository's S3 storage, whereas the
// local storage doubles it. The package reference is still encoded, so its & and = cannot split
// the query.
TEST(Routes, TakeTheSettingsValuesAsTheyAre) {
  expectPaths({
      {"add", addFilesPath("my repo/x", "dir"), "/api/repos/my repo/x/file/dir"},
      {"publish", publicationPath({"my repo/x", "a_b", "sid?x#y"}),
       "/api/publish/s3:my repo/x:a_b/sid?x#y"},
      {"check", packageQueryPath("my repo/x", "a b&c=d"),
       "/api/repos/my repo/x/packages?q=a%20b%26c%3Dd"},
      {"repository", repoPath("100%"), "/api/repos/100%"},
  });
}

// The name is the part of the publish path after "/api/publish/": storage, colon, prefix, slash,
// distribution. With the local storage the storage text is empty and, under a prefix other than
// the root, the colon goes too, which leaves "debian/stable".
TEST(Routes, NameThePublicationAndItsStorage) {
  const PublicationWanted wanted{"main", "ubuntu", "jammy"};
  EXPECT_EQ(publicationStorage(wanted), "s3:main");
  EXPECT_EQ(publicationName(wanted), "s3:main:ubuntu/jammy");
  EXPECT_EQ(publicationName({"main", "", "stable"}), "s3:main:/stable");
  EXPECT_EQ(publicationStorage({"main", "debian", "stable", kLocal}), "");
  EXPECT_EQ(publicationName({"main", "debian", "stable", kLocal}), "debian/stable");
  const StorageName site = storageNamed("filesystem:site");
  EXPECT_EQ(publicationStorage({"main", "a/b", "stable", site}), "filesystem:site");
  EXPECT_EQ(publicationName({"main", "a/b", "stable", site}), "filesystem:site:a_b/stable");
}

// The match on "local" is exact, so "Local" is taken as the name of a storage. The name is filled
// in only for the kind Named; the other two kinds leave it empty.
TEST(Routes, ReadTheStorageThatPluginStorageNames) {
  const struct {
    const char* text;
    StorageName::Kind kind;
    const char* name;
  } cases[] = {
      {"", StorageName::Kind::RepositoryS3, ""},
      {"local", StorageName::Kind::Local, ""},
      {"Local", StorageName::Kind::Named, "Local"},
      {"s3:bucket", StorageName::Kind::Named, "s3:bucket"},
      {"filesystem:site", StorageName::Kind::Named, "filesystem:site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const StorageName storage = storageNamed(c.text);
    EXPECT_EQ(storage.kind, c.kind);
    EXPECT_EQ(storage.name, c.name);
  }
}

// Underscores are doubled and slashes become single ones, so "/a_" gives "_a__". The order
// matters: doubling after the slashes were replaced would write "a/b" as "a__b", the same as
// "a_b".
TEST(Routes, WriteAPrefixAsAPublishPathDoes) {
  const struct {
    const char* prefix;
    const char* segment;
  } cases[] = {
      {"", "."}, {"debian", "debian"}, {"a/b", "a_b"}, {"a_b", "a__b"}, {"/a_", "_a__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(prefixSegment(c.prefix), c.segment);
  }
}

}  // namespace
}  // namespace debpublish
