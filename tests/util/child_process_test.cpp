/*
 * Runs real programs through runChild and checks how each end is reported, which output is kept
 * and how the bounds on time, memory and output act. A program that cannot be started, or a
 * missing working directory, is an error of the Result; a non-zero exit, a signal and a timeout
 * are ordinary ChildRun values. The last test covers programOnPath and PrivateDirectory. The tests
 * need a Linux system with /proc, a shell and python3.
 */
#include "util/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace debpublish {
namespace {

using std::chrono::milliseconds;

// In order: the time allowed, the address space in bytes, where 0 sets no bound, and the bytes of
// output kept.
const ChildBounds kBounds{std::chrono::seconds(20), 0, 1 << 16};

TEST(ChildProcess, GivesTheExitStatusAndBothOutputsInTheEnvironmentAndDirectoryGiven) {
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    // The child's whole environment, not an addition to the parent's: env prints ONLY=this and
    // nothing else.
    std::vector<std::string> env;
    ChildRun::End end;
    // The exit status after Exited, the signal number after Signalled.
    int code;
    std::string output;
  } cases[] = {
      {"both outputs, as they came",
       "/bin/sh",
       {"-c", "echo out; echo err >&2; exit 3"},
       {},
       ChildRun::End::Exited,
       3,
       "out\nerr\n"},
      {"its environment alone",
       "/usr/bin/env",
       {},
       {"ONLY=this"},
       ChildRun::End::Exited,
       0,
       "ONLY=this\n"},
      {"in the directory given", "/bin/pwd", {}, {}, ChildRun::End::Exited, 0, "/tmp\n"},
      {"nothing on standard input", "/bin/cat", {}, {}, ChildRun::End::Exited, 0, ""},
      {"ended by a signal",
       "/bin/sh",
       {"-c", "kill -TERM $$"},
       {},
       ChildRun::End::Signalled,
       SIGTERM,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<ChildRun> run = runChild(c.program, c.args, c.env, "/tmp", kBounds);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run.value().end, c.end);
    EXPECT_EQ(run.value().code, c.code);
    EXPECT_EQ(run.value().output, c.output);
  }
  EXPECT_EQ(runChild("/nonexistent/apt-get", {}, {}, "/tmp", kBounds).error(),
            "cannot run /nonexistent/apt-get: no such file or directory");
  // /bin/true exists, so the cause here is the missing directory, although the message names the
  // program.
  EXPECT_EQ(runChild("/bin/true", {}, {}, "/nonexistent", kBounds).error(),
            "cannot run /bin/true: no such file or directory");
}

TEST(ChildProcess, KillsTheChildWithItsProcessGroupAtTheBound) {
  Result<PrivateDirectory> dir = PrivateDirectory::make("test");
  ASSERT_TRUE(dir.ok()) << dir.error();
  // The shell writes the process id of its background sleep here, the only way for the test to
  // learn which grandchild to look for.
  const std::string pid_file = dir.value().file("pid");
  const auto started = std::chrono::steady_clock::now();
  // A grandchild that would outlive the child, and a child that keeps the output open.
  const Result<ChildRun> run =
      runChild("/bin/sh", {"-c", "sleep 60 & echo $! > " + pid_file + "; echo started; wait"}, {},
               "/tmp", {milliseconds(500), 0, 1024});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().end, ChildRun::End::TimedOut);
  // What was written before the bound is still returned after the kill.
  EXPECT_EQ(run.value().output, "started\n");
  // The sleeps would hold the output open for 60 seconds, so a quick return shows that runChild
  // did not wait them out.
  EXPECT_LT(took, std::chrono::seconds(5));
  std::ifstream in(pid_file);
  pid_t grandchild = 0;
  ASSERT_TRUE(in >> grandchild);
  // Killed with the group: gone, or a zombie until its new parent reaps it.
  bool gone = false;
  // Allows up to 100 times 20 ms, about two seconds, since the process may vanish a little after
  // runChild returns.
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, name, state;
    // The first three fields are the id, the name and the state. Splitting at blanks works because
    // the name, sleep, has none; a file that cannot be read means the process is gone.
    gone = !(stat >> pid >> name >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

TEST(ChildProcess, BoundsTheAddressSpaceAndKeepsTheStartAndTheEndOfTheOutput) {
  // Asks for 1 GiB under a bound of 256 MiB. The allocation fails inside Python, which reports
  // MemoryError and exits with 1, so the end is Exited and not Signalled.
  const Result<ChildRun> big = runChild("/usr/bin/python3", {"-c", "bytearray(1 << 30)"}, {},
                                        "/tmp", {std::chrono::seconds(20), 256 << 20, 1 << 16});
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(big.value().end, ChildRun::End::Exited);
  EXPECT_EQ(big.value().code, 1);
  EXPECT_NE(big.value().output.find("MemoryError"), std::string::npos) << big.value().output;
  // Within the bound the same takes what it needs.
  const Result<ChildRun> small = runChild("/usr/bin/python3", {"-c", "bytearray(1 << 20)"}, {},
                                          "/tmp", {std::chrono::seconds(20), 256 << 20, 1 << 16});
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(small.value().code, 0) << small.value().output;

  // The shell writes 6 + 100000 * 7 + 5 = 700011 bytes, of which 64 may stay. Both the first and
  // the last line must survive, so the cut falls in the middle.
  const Result<ChildRun> long_output =
      runChild("/bin/sh", {"-c", "echo first; yes middle | head -n 100000; echo last"}, {}, "/tmp",
               {std::chrono::seconds(20), 0, 64});
  ASSERT_TRUE(long_output.ok()) << long_output.error();
  EXPECT_EQ(long_output.value().output.size(), 64u);
  EXPECT_TRUE(long_output.value().output.starts_with("first\nmiddle\n"))
      << long_output.value().output;
  EXPECT_TRUE(long_output.value().output.ends_with("middle\nlast\n")) << long_output.value().output;
}

TEST(ChildProcess, FindsAProgramOnPathAndMakesAPrivateDirectoryThatGoes) {
  EXPECT_EQ(programOnPath("sh").value_or(""), "/usr/bin/sh");
  EXPECT_FALSE(programOnPath("no-such-program-here").has_value());
  std::string path;
  {
    Result<PrivateDirectory> dir = PrivateDirectory::make("test");
    ASSERT_TRUE(dir.ok()) << dir.error();
    path = dir.value().path();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // write and makeDirectory return an empty text on success and the message on failure.
    EXPECT_EQ(dir.value().write("file", "bytes"), "");
    EXPECT_EQ(dir.value().makeDirectory("sub"), "");
    EXPECT_EQ(dir.value().makeDirectory("sub"), "cannot make " + path + "/sub: file exists");
  }
  // The directory goes when its object leaves the scope above, even though it still holds a file
  // and a subdirectory.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace debpublish
