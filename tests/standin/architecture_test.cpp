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

// The Packages stanza of the package NAME_VERSION_ARCH whose file holds `bytes`, whose control
// fields are `control`.
std::string stanza(const std::string& name, const std::string& version,
                   const std::string& architecture, const std::string& bytes,
                   const std::string& control) {
  return control + "Filename: pool/main/" + name.substr(0, 1) + "/" + name + "/" + name + "_" +
         version + "_" + architecture + ".deb\nSize: " + std::to_string(bytes.size()) +
         "\nMD5sum: " + md5Of(bytes) + "\nSHA256: " + sha256Of(bytes) + "\n\n";
}

// The same for a file that is no Debian archive, which the stand-in names after its file name.
std::string stanza(const std::string& name, const std::string& architecture,
                   const std::string& bytes) {
  return stanza(name, "1.0", architecture, bytes,
                "Package: " + name + "\nVersion: 1.0\nArchitecture: " + architecture + "\n");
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
  // A Debian archive: its control fields as dpkg-deb shows them.
  const std::string hello = stanza("hello", "1.0-1", "amd64", e2e::packageBytes(),
                                   "Package: hello\nVersion: 1.0-1\nArchitecture: amd64\n"
                                   "Maintainer: Test <test@example.org>\n"
                                   "Description: test package\n");
  const std::string doc = stanza("doc", "all", "documentation");
  EXPECT_EQ(fileBytes(dists / "main/binary-amd64/Packages"), doc + hello);
  EXPECT_EQ(fileBytes(dists / "main/binary-arm64/Packages"),
            doc + stanza("tool", "arm64", "an arm64 build"));
  const std::string release = fileBytes(dists / "Release");
  EXPECT_NE(release.find("\nArchitectures: amd64 arm64\n"), std::string::npos) << release;
  EXPECT_NE(release.find(" main/binary-arm64/Packages\n"), std::string::npos) << release;
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
  // The pool holds each package's bytes where its stanza's Filename says.
  const std::filesystem::path tree = standin.dir() / "public/debian";
  EXPECT_EQ(fileBytes(tree / "pool/main/h/hello/hello_1.0-1_amd64.deb"), e2e::packageBytes());
  EXPECT_EQ(fileBytes(tree / "pool/main/t/tool/tool_1.0_arm64.deb"), "an arm64 build");
  EXPECT_EQ(fileBytes(tree / "pool/main/d/doc/doc_1.0_all.deb"), "documentation");
}

}  // namespace
}  // namespace standin_test
