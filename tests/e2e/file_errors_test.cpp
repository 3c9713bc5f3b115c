// A package that cannot be read ends the run before anything is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/standin_fixture.h"

namespace e2e {
namespace {

class FileErrorTest : public StandinTest {
 protected:
  // Runs in the directory of `run` and expects `out`, an exit status of 1 and no connection at
  // all.
  void expectRunFails(const PublishRun& run, const std::string& out, bool unprivileged = false) {
    const ProcessResult result = run.publish(env(), unprivileged);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(server_.connections(), 0);
  }

  PublishRun bare_;  // a working directory without the real package
};

TEST_F(FileErrorTest, UnreadablePackage) {
  ASSERT_EQ(chmod((run_.dir() / "hello_1.0-1_amd64.deb").c_str(), 0), 0);
  expectRunFails(run_, "open hello_1.0-1_amd64.deb: permission denied", /*unprivileged=*/true);
}

TEST_F(FileErrorTest, DirectoryNamedLikeAPackage) {
  ASSERT_EQ(mkdir((bare_.dir() / "hello_1.0_all.deb").c_str(), 0755), 0);
  expectRunFails(bare_, "read hello_1.0_all.deb: is a directory");
}

TEST_F(FileErrorTest, FifoNamedLikeAPackage) {
  ASSERT_EQ(mkfifo((bare_.dir() / "hello_1.0_all.deb").c_str(), 0644), 0);
  expectRunFails(bare_, "read hello_1.0_all.deb: not a regular file");
}

TEST_F(FileErrorTest, DanglingLink) {
  ASSERT_EQ(symlink("gone.deb", (bare_.dir() / "hello_1.0_all.deb").c_str()), 0);
  expectRunFails(bare_, "open hello_1.0_all.deb: no such file or directory");
}

}  // namespace
}  // namespace e2e
