#include "app/run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "app/settings.h"
#include "temp_dir.h"

namespace debpublish {
namespace {

EnvLookup envOf(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) {
    const auto found = values.find(name);
    return found != values.end() ? found->second : std::string();
  };
}

TEST(Settings, ReadsEachVariableByteForByte) {
  const Settings settings = readSettings(envOf({
      {"PLUGIN_REPO", " main "},
      {"PLUGIN_GPG_PASSWORD", "p\"w\n"},
      {"PLUGIN_DISTRO", "stable"},
      {"PLUGIN_FOLDER", "a/b"},
      {"PLUGIN_APT_USERNAME", "user"},
  }));
  EXPECT_EQ(settings.repo, " main ");
  EXPECT_EQ(settings.gpg_pass, "p\"w\n");
  EXPECT_EQ(settings.distro, "stable");
  EXPECT_EQ(settings.folder, "a/b");
  EXPECT_EQ(settings.apt_username, "user");
  EXPECT_EQ(settings.apt_password, "");
}

TEST(Settings, ReadsTheVariablesInTheirOrder) {
  std::vector<std::string> asked;
  readSettings([&asked](const char* name) {
    asked.emplace_back(name);
    return std::string();
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"PLUGIN_REPO", "PLUGIN_GPG_PASSWORD", "PLUGIN_DISTRO",
                                             "PLUGIN_FOLDER", "PLUGIN_APT_USERNAME",
                                             "PLUGIN_APT_PASSWORD"}));
}

struct BaseUrlCase {
  const char* configured;
  const char* base;
  const char* error;
};

TEST(Settings, ChoosesAndChecksTheServerUrl) {
  const BaseUrlCase cases[] = {
      {"", "https://localhost", ""},
      {"https://repo.example.org", "https://repo.example.org", ""},
      {"https://repo.example.org:8443/debian-repo///", "https://repo.example.org:8443/debian-repo",
       ""},
      {"http://repo.example.org", "",
       "invalid PLUGIN_APT_URL \"http://repo.example.org\": must be an https URL"},
      {"repo.example.org", "", "invalid PLUGIN_APT_URL \"repo.example.org\": must be an https URL"},
      {"https://u:p@repo.example.org", "",
       "invalid PLUGIN_APT_URL \"https://u:p@repo.example.org\": must not hold user information"},
      {"https://repo.example.org/?x", "",
       "invalid PLUGIN_APT_URL \"https://repo.example.org/?x\": must not hold a query"},
      {"https://repo.example.org/#x", "",
       "invalid PLUGIN_APT_URL \"https://repo.example.org/#x\": must not hold a fragment"},
      {"https:///x", "", "invalid PLUGIN_APT_URL \"https:///x\": must name a host"},
  };
  for (const BaseUrlCase& c : cases) {
    SCOPED_TRACE(c.configured);
    std::string base;
    EXPECT_EQ(serverBaseUrl(envOf({{"PLUGIN_APT_URL", c.configured}}), base), c.error);
    if (*c.error == '\0') {
      EXPECT_EQ(base, c.base);
    }
  }
}

// Errors that end the run before any request; the server URL points at a port that nothing
// listens on, so a request that went out would fail differently.
class RunBeforeRequests : public ::testing::Test {
 protected:
  Error runWith(std::initializer_list<const char*> files, const char* url = "https://127.0.0.1:1") {
    for (const char* name : files) std::ofstream(dir_.path() / name).put('x');
    const WorkingDir cwd(dir_.path());
    return run(envOf({{"PLUGIN_APT_URL", url}}));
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

}  // namespace
}  // namespace debpublish
