// The built program given arguments: it answers them and sends nothing.
#include <gtest/gtest.h>

#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"

namespace e2e {
namespace {

using ArgumentsTest = StandinTest;

// The cases share one server, so a single connection count after the loop covers them all. The two
// publishing runs come last because they do connect, and they show that the zero count is not down
// to settings that could never publish.
TEST_F(ArgumentsTest, AnswersHelpVersionAndAnythingElseWithoutSending) {
  const struct {
    std::vector<std::string> args;
    int exit_status;
    const char* out_start;
    const char* err;  // the whole of standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: deb-publish [--dry-run] [--debug] [--json]\n", ""},
      {{"-h"}, 0, "Usage: deb-publish [--dry-run] [--debug] [--json]\n", ""},
      {{"--version"}, 0, "deb-publish " DEB_PUBLISH_VERSION "\nlibcurl ", ""},
      {{"--dryrun"},
       2,
       "",
       "deb-publish: unknown argument \"--dryrun\"; try 'deb-publish --help'\n"},
      {{"--dry-run", "--dry-run"},
       2,
       "",
       "deb-publish: --dry-run given twice; try 'deb-publish --help'\n"},
      {{"--debug", "--help"},
       2,
       "",
       "deb-publish: --help takes no other argument; try 'deb-publish --help'\n"},
  };
  for (const auto& c : cases) {
    // Names the failing case by its first argument, so each case needs at least one.
    SCOPED_TRACE(c.args.front());
    const ProcessResult result = run_.publish(env(), {.args = c.args});
    EXPECT_EQ(result.exit_status, c.exit_status);
    // An empty out_start matches any output, so the error cases rest on exit status and standard
    // error.
    EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
    EXPECT_EQ(result.err, c.err);
  }
  // Must stay ahead of the publish() calls below, which reach the server.
  EXPECT_EQ(server_.connections(), 0);
  // The same directory and settings do publish without arguments, and with --debug alone.
  EXPECT_EQ(publish().exit_status, 0);
  EXPECT_EQ(requestLines(), lines::run());
  const ProcessResult debug = publish({}, {.args = {"--debug"}});
  EXPECT_EQ(debug.exit_status, 0);
  EXPECT_EQ(debug.out, "");
  // Passing the first run's line count leaves just the requests of the --debug run to compare.
  EXPECT_EQ(requestLines(lines::run().size()), lines::run());
}

}  // namespace
}  // namespace e2e
