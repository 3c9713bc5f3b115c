#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "env_of.h"
#include "temp_dir.h"

namespace debpublish {
namespace {

// Errors that end the run before any request; the server URL points at a port that nothing
// listens on, so a request that went out would fail differently.
class RunBeforeRequests : public ::testing::Test {
 protected:
  Error runWith(std::initializer_list<const char*> files, const char* url = "https://127.0.0.1:1",
                std::map<std::string, std::string> extra = {}) {
    for (const char* name : files) std::ofstream(dir_.path() / name).put('x');
    extra.insert({{"PLUGIN_APT_URL", url}, {"PLUGIN_REPO", "main"}, {"PLUGIN_DISTRO", "stable"}});
    return run(envOf(std::move(extra)), {.dir = dir_.path()}).error;
  }
  std::string quotedDir() const { return "\"" + dir_.path().string() + "\""; }

  TempDir dir_;
};

TEST_F(RunBeforeRequests, NeedsAPackage) {
  EXPECT_EQ(runWith({"readme.txt", "x.DEB"}), "no Debian package in the working directory " +
                                                  quotedDir() + ": no entry matches *.deb");
}

TEST_F(RunBeforeRequests, NeedsAnUploadDirectoryName) {
  EXPECT_EQ(runWith({"hello.deb"}),
            "package file name \"hello.deb\" gives no usable upload directory name (expected "
            "NAME_VERSION_ARCH.deb)");
}

TEST_F(RunBeforeRequests, RefusesControlBytesInThePackageName) {
  EXPECT_EQ(runWith({"a\tb_1_all.deb"}),
            "package file name \"a\\tb_1_all.deb\" holds a control character");
}

TEST_F(RunBeforeRequests, NeedsAnHttpsServerUrl) {
  EXPECT_EQ(runWith({"hello_1_all.deb"}, "ftp://repo.example.org"),
            "invalid PLUGIN_APT_URL \"ftp://repo.example.org\": must be an https URL");
}

TEST_F(RunBeforeRequests, ReadsThePackageFromTheDirectoryItIsHanded) {
  std::filesystem::create_directory(dir_.path() / "hello_1_all.deb");
  EXPECT_EQ(runWith({}, "https://127.0.0.1:1", {{"PLUGIN_DRY_RUN", "true"}}),
            "read " + (dir_.path() / "hello_1_all.deb").string() + ": is a directory");
}

TEST_F(RunBeforeRequests, RefusesSeveralPackagesWithoutPackagePatterns) {
  EXPECT_EQ(runWith({"b_1_all.deb", "a_1_all.deb"}),
            "2 Debian packages in the working directory (a_1_all.deb, b_1_all.deb): set "
            "PLUGIN_PACKAGES to those to publish, e.g. PLUGIN_PACKAGES=\"*.deb\"");
}

// The unknown variables that the lookup lists go to the run's log before anything else, also
// when the settings then end the run.
TEST(Run, TellsItsLogOfEveryUnknownPluginVariableThatTheLookupLists) {
  std::vector<std::string> lines;
  const RunOutcome outcome =
      run(envOf({{"PLUGIN_REPOS", "main"}, {"PLUGIN_DISTRO", "stable"}, {"PLUGIN_X", ""}}),
          {.log = [&lines](std::string_view line) { lines.emplace_back(line); }});
  EXPECT_EQ(outcome.error, "PLUGIN_REPO is not set: set it to the name of the local repository");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ignoring PLUGIN_REPOS: no such setting (did you mean PLUGIN_REPO?)",
                       "ignoring PLUGIN_X: no such setting"}));
}

}  // namespace
}  // namespace debpublish
