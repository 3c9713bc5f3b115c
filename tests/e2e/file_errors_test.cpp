// A package that cannot be read ends the run before anything is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/run_fixture.h"

namespace e2e {
namespace {

class FileErrorTest : public ::testing::Test {
 protected:
  // Runs in the directory and expects `out`, an exit status of 1 and no connection at all.
  void expectRunFails(const std::string& out, bool unprivileged = false) {
    const ProcessResult result = run_.publish(serverEnv(server_), unprivileged);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(server_.connections(), 0);
  }

  testsupport::TestServer server_;
  PublishRun run_;
};

TEST_F(FileErrorTest, UnreadablePackage) {
  run_.addPackage();
  ASSERT_EQ(chmod((run_.dir() / "hello_1.0-1_amd64.deb").c_str(), 0), 0);
  expectRunFails("open hello_1.0-1_amd64.deb: permission denied", /*unprivileged=*/true);
}

TEST_F(FileErrorTest, DirectoryNamedLikeAPackage) {
  ASSERT_EQ(mkdir((run_.dir() / "hello_1.0_all.deb").c_str(), 0755), 0);
  expectRunFails("read hello_1.0_all.deb: is a directory");
}

TEST_F(FileErrorTest, FifoNamedLikeAPackage) {
  ASSERT_EQ(mkfifo((run_.dir() / "hello_1.0_all.deb").c_str(), 0644), 0);
  expectRunFails("read hello_1.0_all.deb: not a regular file");
}

TEST_F(FileErrorTest, DanglingLink) {
  ASSERT_EQ(symlink("gone.deb", (run_.dir() / "hello_1.0_all.deb").c_str()), 0);
  expectRunFails("open hello_1.0_all.deb: no such file or directory");
}

}  // namespace
}  // namespace e2e
