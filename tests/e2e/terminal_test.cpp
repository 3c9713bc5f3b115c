// What a person at a terminal sees of a run, and that a pipeline sees nothing of it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>

#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"

namespace e2e {
namespace {

using testsupport::Reply;

using TerminalTest = StandinTest;

// Replies that keep the upload waiting for half a minute, longer than any test waits.
Replies slowUpload() {
  return Replies().on(lines::upload(), {Reply{.delay = std::chrono::seconds(30)}});
}

TEST_F(TerminalTest, ShowsTheStepsOnATerminalAndClearsThem) {
  const ProcessResult result = run_.publish(env(), {.stderr_on_terminal = true});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  const std::string& shown = result.err;
  for (const char* step :
       {"\r\x1b[KUploading hello_1.0-1_amd64.deb ...", "\r\x1b[KAdding to main ...",
        "\r\x1b[KPublishing s3:main:debian/stable ..."}) {
    EXPECT_NE(shown.find(step), std::string::npos) << step << " in " << shown;
  }
  // The terminal writes the line break as "\r\n".
  EXPECT_TRUE(std::regex_search(
      shown,
      std::regex("Publishing s3:main:debian/stable \\.\\.\\.\r\x1b\\[Kpublished "
                 "hello_1\\.0-1_amd64\\.deb to s3:main:debian/stable: 3 requests, [0-9]+\\.[0-9] "
                 "s\r\n$")))
      << shown;
  EXPECT_EQ(requestLines(), lines::run());
}

TEST_F(TerminalTest, NamesEveryPackagePublishedInTheLineThatStays) {
  writeFile(run_.dir() / "hello-doc_1.0-1_all.deb", "documentation\n");
  const ProcessResult result =
      run_.publish(env({{"PLUGIN_PACKAGES", "*.deb"}}), {.stderr_on_terminal = true});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("\r\x1b[KUploading 2 packages from hello-doc_1.0-1_all.deb ..."),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(std::regex_search(
      result.err, std::regex("\r\x1b\\[Kpublished hello-doc_1\\.0-1_all\\.deb, "
                             "hello_1\\.0-1_amd64\\.deb to s3:main:debian/stable: 3 requests, "
                             "[0-9]+\\.[0-9] s\r\n$")))
      << result.err;
}

// Each drawing of the meter's line fits in a row of a narrow terminal, so none wraps and leaves
// rows behind.
TEST_F(TerminalTest, ClipsTheMetersLineToTheTerminal) {
  PublishRun run;
  // A name of 57 bytes, of a file that is no Debian archive, which the stand-in names after it.
  writeFile(run.dir() / "a-package-with-a-name-long-enough-to-wrap_1.0-1_amd64.deb",
            std::string(packageBytes().size(), 'x'));
  for (const unsigned short columns :
       {static_cast<unsigned short>(80), static_cast<unsigned short>(10)}) {
    SCOPED_TRACE(columns);
    const ProcessResult result =
        run.publish(env(), {.stderr_on_terminal = true, .terminal_columns = columns});
    EXPECT_EQ(result.exit_status, 0);
    const std::string& shown = result.err;
    const std::string published = "\r\x1b[Kpublished ";
    const std::size_t end = shown.rfind(published);
    ASSERT_NE(end, std::string::npos) << shown;
    const std::string clear = "\r\x1b[K";
    std::size_t drawings = 0;
    for (std::size_t at = shown.find(clear); at < end; at = shown.find(clear, at + 1)) {
      const std::size_t next = std::min(shown.find(clear, at + 1), end);
      const std::string line = shown.substr(at + clear.size(), next - at - clear.size());
      EXPECT_LT(line.size(), columns) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
      ++drawings;
    }
    EXPECT_GE(drawings, 3u);  // a step for each request
  }
}

TEST_F(TerminalTest, CountsEveryRequestInTheLineThatStays) {
  const ProcessResult result =
      run_.publish(env({{"PLUGIN_VERIFY", "true"}}), {.stderr_on_terminal = true});
  EXPECT_EQ(result.exit_status, 0);
  // The two reads before the upload, the check and its second look are a request each.
  EXPECT_NE(result.err.find("\r\x1b[KChecking hello_1.0-1_amd64 ...\r\x1b[KChecking "
                            "hello_1.0-1_amd64 ...\r\x1b[Kpublished "
                            "hello_1.0-1_amd64.deb to s3:main:debian/stable: 7 requests, "),
            std::string::npos)
      << result.err;
  EXPECT_EQ(requestLines(), lines::run({.verify = true}));
}

TEST_F(TerminalTest, ClearsTheMeterWhenInterrupted) {
  reply(slowUpload());
  const ProcessResult result = run_.publish(
      env(), {.stderr_on_terminal = true, .interrupt_when = "Uploading hello_1.0-1_amd64.deb"});
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_EQ(result.exit_status, -1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.ends_with("\r\x1b[K")) << result.err;
  EXPECT_TRUE(result.err.starts_with("\r\x1b[KUploading hello_1.0-1_amd64.deb")) << result.err;
}

// A server that stops reading an upload: once the bytes sent stand still, the meter says so
// instead of a rate and a time left that no longer hold. The stand-in reads every request whole
// before it answers, so a test server that stops reading plays this one.
TEST(TerminalStall, SaysThatAStalledUploadMakesNoProgress) {
  testsupport::TestServer server({.read_limit = 64u << 10});
  PublishRun run;
  writeFile(run.dir() / "big_1_all.deb", std::string(64u << 20, 'x'));
  const ProcessResult result = run.publish(
      serverEnv(server), {.stderr_on_terminal = true, .interrupt_when = "no progress for 4 s"});
  EXPECT_EQ(result.signal, SIGINT);
  const std::size_t stalled = result.err.find("  no progress for 3 s");
  ASSERT_NE(stalled, std::string::npos) << result.err;
  EXPECT_TRUE(std::regex_search(result.err.substr(0, stalled),
                                std::regex("\r\x1b\\[KUploading big_1_all\\.deb  [0-9.]+ MiB of "
                                           "64\\.0 MiB$")))
      << result.err;
  EXPECT_EQ(result.err.find(" s left", stalled), std::string::npos) << result.err;
}

// A terminal whose output is blocked (stopped with Ctrl-S, or its buffer full) takes no clearing
// of the meter: the signal ends the run at once all the same.
TEST_F(TerminalTest, EndsBySignalAtOnceWhenTheTerminalTakesNoOutput) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    reply(slowUpload());
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result =
        run_.publish(env(), {.stderr_on_terminal = true,
                             .interrupt_when = "Uploading hello_1.0-1_amd64.deb",
                             .interrupt_signal = signal,
                             .stop_output_first = true});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(result.signal, signal);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("\r\x1b[KUploading hello_1.0-1_amd64.deb")) << result.err;
  }
}

TEST_F(TerminalTest, EndsAnErrorOnATerminalWithALineBreak) {
  // A repository that the server does not hold.
  const std::string error =
      "Post \"" + url("/api/repos/other/file/hello-1.0-1") +
      "\": 404 Not Found: {\"error\":\"local repo with name other not found\"}";
  const struct {
    bool on_terminal;
    std::string out;
  } cases[] = {
      {true, error + "\r\n"},
      {false, error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_terminal ? "terminal" : "pipe");
    const ProcessResult result =
        run_.publish(env({{"PLUGIN_REPO", "other"}}), {.stdout_on_terminal = c.on_terminal});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.out);
  }
}

TEST_F(TerminalTest, WritesNothingToStandardErrorThatIsNoTerminal) {
  const ProcessResult result = publish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace e2e
