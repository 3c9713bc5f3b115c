// What a person at a terminal sees of a run, and that a pipeline sees nothing of it.
#include <gtest/gtest.h>

#include "e2e/run_fixture.h"

namespace e2e {
namespace {

using TerminalTest = PublishTest;

TEST_F(TerminalTest, ShowsTheStepsOnATerminalAndClearsThem) {
  const ProcessResult result = run_.publish(
      serverEnv(server_, {{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "f"}, {"PLUGIN_DISTRO", "d"}}),
      {.stderr_on_terminal = true});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  const std::string& shown = result.err;
  for (const char* step : {"\r\x1b[KUploading hello_1.0-1_amd64.deb ...",
                           "\r\x1b[KAdding to main ...", "\r\x1b[KPublishing s3:main:f/d ..."}) {
    EXPECT_NE(shown.find(step), std::string::npos) << step << " in " << shown;
  }
  EXPECT_TRUE(shown.ends_with("Publishing s3:main:f/d ...\r\x1b[K")) << shown;
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(TerminalTest, WritesNothingToStandardErrorThatIsNoTerminal) {
  const ProcessResult result = publish({{"PLUGIN_REPO", "main"}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace e2e
