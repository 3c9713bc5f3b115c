// The stand-in files each package under its own architecture, as a real server publishes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e/run_fixture.h"
#include "standin/published_tree.h"
#include "standin/standin_process.h"

namespace standin_test {
namespace {

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The Packages stanza of a package that the stand-in names after its file name.
std::string stanza(const std::string& name, const std::string& architecture) {
  return "Package: " + name + "\nVersion: 1.0\nArchitecture: " + architecture +
         "\nFilename: pool/" + name + "_1.0_" + architecture + ".deb\n\n";
}

TEST(StandinArchitectures, FilesEachPackageUnderItsOwnArchitectureAndOneOfAllUnderEvery) {
  StandinProcess standin;
  e2e::PublishRun run;
  run.addPackage();
  // Not Debian archives: the stand-in takes their name, version and architecture from the name.
  e2e::writeFile(run.dir() / "tool_1.0_arm64.deb", "an arm64 build");
  e2e::writeFile(run.dir() / "doc_1.0_all.deb", "documentation");
  const e2e::ProcessResult result = run.publish(standin.env({{"PLUGIN_REPO", "main"},
                                                             {"PLUGIN_FOLDER", "debian"},
                                                             {"PLUGIN_DISTRO", "stable"},
                                                             {"PLUGIN_PACKAGES", "*.deb"}}));
  ASSERT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);

  const std::filesystem::path dists = standin.dir() / "public/debian/dists/stable";
  const std::string hello =
      "Package: hello\nVersion: 1.0-1\nArchitecture: amd64\nFilename: "
      "pool/hello_1.0-1_amd64.deb\n\n";
  EXPECT_EQ(fileBytes(dists / "main/binary-amd64/Packages"), stanza("doc", "all") + hello);
  EXPECT_EQ(fileBytes(dists / "main/binary-arm64/Packages"),
            stanza("doc", "all") + stanza("tool", "arm64"));
  const std::string release = fileBytes(dists / "Release");
  EXPECT_NE(release.find("\nArchitectures: amd64 arm64\n"), std::string::npos) << release;
  EXPECT_NE(release.find(" main/binary-arm64/Packages\n"), std::string::npos) << release;
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
}

}  // namespace
}  // namespace standin_test
