#include "requests/routes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace debpublish {
namespace {

struct RouteCase {
  const char* route;
  std::string path;
  const char* expected;
};

void expectPaths(std::initializer_list<RouteCase> cases) {
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(c.path, c.expected);
  }
}

TEST(Routes, BuildEachPathFromTheSettingsAndTheUploadDirectory) {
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
      {"publish", publicationPath({"main", "ubuntu", "jammy"}),
       "/api/publish/s3:main:ubuntu/jammy"},
      {"publish at the root", publicationPath({"main", "", "stable"}),
       "/api/publish/s3:main:/stable"},
      {"check", packageQueryPath("main", "hello_1.0-1_amd64"),
       "/api/repos/main/packages?q=hello_1.0-1_amd64"},
      {"check of a reference with an epoch", packageQueryPath("main", "hello_1:1.0+b1~rc_amd64"),
       "/api/repos/main/packages?q=hello_1%3A1.0%2Bb1~rc_amd64"},
      {"repository", repoPath("main"), "/api/repos/main"},
      {"publications", publicationsPath(), "/api/publish"},
  });
}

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

TEST(Routes, NameThePublicationAndItsStorage) {
  const PublicationWanted wanted{"main", "ubuntu", "jammy"};
  EXPECT_EQ(publicationStorage(wanted), "s3:main");
  EXPECT_EQ(publicationName(wanted), "s3:main:ubuntu/jammy");
  EXPECT_EQ(publicationName({"main", "", "stable"}), "s3:main:/stable");
}

}  // namespace
}  // namespace debpublish
