// The program's check of the public tree against trees that the stand-in breaks on request
// (--break-public KIND): for each, the run's verdict and that of apt-get update and apt-get
// download, which the test runs itself on the same tree, agree, and the run ends within its wait
// and 30 seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "e2e/run_fixture.h"
#include "standin/published_tree.h"
#include "standin/standin_process.h"
#include "temp_dir.h"

namespace standin_test {
namespace {

namespace fs = std::filesystem;
using e2e::Env;
using e2e::ProcessResult;

// The run's wait for the tree, and the bounds that the test's own apt runs under: those of the
// run's (the least time of an apt process, and the address space of each).
constexpr int kWaitSeconds = 10;
constexpr std::size_t kAptAddressSpace = std::size_t{2} << 30;

// What apt, run by the test on the stand-in's tree, says of it.
struct AptSays {
  bool passed = false;     // the update passed and the download gave the uploaded bytes
  bool timed_out = false;  // one of the two ran out of its time
  std::string line{};      // its first "E: " or "W: " line
};

std::string firstErrorLine(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("E: ") || line.starts_with("W: ")) return line;
  }
  return {};
}

// apt-get update and download of hello 1.0-1 amd64 from the stand-in's tree, under a
// configuration of the test's own, bounded as the run bounds apt.
AptSays askApt(const StandinProcess& standin) {
  const TempDir dir;
  const fs::path root = dir.path();
  for (const char* sub :
       {"etc/apt.conf.d", "etc/sources.list.d", "etc/preferences.d", "etc/trusted.gpg.d",
        "state/lists/partial", "cache/archives/partial", "log", "download"}) {
    fs::create_directories(root / sub);
  }
  testsupport::writeFile(root / "state/status", "");
  testsupport::writeFile(root / "etc/sources.list",
                         "deb [signed-by=" + (standin.dir() / "signing-key.gpg").string() +
                             " arch=amd64] " + standin.publicUrl("/debian") + " stable main\n");
  const std::string r = root.string();
  testsupport::writeFile(root / "apt.conf",
                         "Dir::Etc \"" + r +
                             "/etc/\";\nDir::Etc::main \"apt.conf\";\n"
                             "Dir::Etc::parts \"apt.conf.d/\";\nDir::State \"" +
                             r + "/state/\";\nDir::State::status \"" + r +
                             "/state/status\";\nDir::Cache \"" + r + "/cache/\";\nDir::Log \"" + r +
                             "/log/\";\nDebug::NoLocking \"true\";\n"
                             "APT::Sandbox::User \"root\";\nAcquire::Languages \"none\";\n"
                             "APT::Architectures { \"amd64\"; };\n");
  const Env env = {{"PATH", "/usr/bin:/bin"},
                   {"LC_ALL", "C.UTF-8"},
                   {"APT_CONFIG", (root / "apt.conf").string()}};
  const auto apt = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {"/usr/bin/timeout", std::to_string(kWaitSeconds), "/usr/bin/apt-get", "-q"});
    return e2e::runProcess(args, root / "download", env, {.address_space = kAptAddressSpace});
  };
  AptSays says;
  ProcessResult done = apt({"update", "--error-on=any"});
  if (done.exit_status == 0) done = apt({"download", "hello:amd64=1.0-1"});
  says.timed_out = done.exit_status == 124;
  says.line = firstErrorLine(done.out + done.err);
  if (done.exit_status == 0) {
    std::ifstream file(root / "download/hello_1.0-1_amd64.deb", std::ios::binary);
    says.passed = sha256Of(std::string(std::istreambuf_iterator<char>(file), {})) ==
                  sha256Of(e2e::packageBytes());
  }
  return says;
}

// apt's lines name how long ago a Release expired, to the second, and the directory of its lists.
std::string withoutSeconds(const std::string& text) {
  return std::regex_replace(
      std::regex_replace(text, std::regex(R"(invalid since [^)]*\))"), "invalid since ...)"),
      std::regex(R"(/[^ ]*/state/lists/)"), "DIR/state/lists/");
}

// What the run's text says after "public tree at URL: ", for apt's line LINE (quoted).
enum class Said {
  Nothing,    // the run passed
  Key,        // check PLUGIN_SIGNING_KEY
  Signature,  // check the server's signing key
  NoTree,     // check PLUGIN_PUBLIC_URL
  Line,       // apt's line alone, after the repair's publishes or at once
  TooLarge,   // apt's line alone: an index larger than Release says, by how much as it came
  TimedOut,   // apt did not finish
  Memory,     // apt met its memory bound
};

std::string expectedText(Said said, const std::string& url, const std::string& line) {
  const std::string at = "public tree at " + url + ": ";
  const std::string quoted = "\"" + line + "\"";
  switch (said) {
    case Said::Nothing:
      return "";
    case Said::Key:
      return at +
             "the tree is not signed by the key in PLUGIN_SIGNING_KEY: check "
             "PLUGIN_SIGNING_KEY; apt: " +
             quoted;
    case Said::Signature:
      return at +
             "apt refuses the tree's signature: check the server's signing key; apt: " + quoted;
    case Said::NoTree:
      return at + "apt finds no tree there: check PLUGIN_PUBLIC_URL; apt: " + quoted;
    case Said::Line:
    case Said::TooLarge:
      return at + quoted;
    case Said::TimedOut:
      return at + "apt did not finish within 10 s";
    case Said::Memory:
      return at + "apt met its memory bound of 2 GiB; apt: " + quoted;
  }
  return {};
}

struct Outcome {
  ProcessResult run;
  std::chrono::duration<double> took{};
  AptSays apt;
  std::string url;
};

// Publishes hello 1.0-1 amd64 to a stand-in that breaks its tree as `kind` says, with the check
// of its public tree; then asks apt itself about the tree as the run left it.
Outcome publishToBrokenTree(const std::string& kind) {
  StandinProcess standin(kind.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{"--break-public", kind});
  e2e::PublishRun run;
  run.addPackage();
  Outcome outcome;
  outcome.url = standin.publicUrl("/debian");
  const auto started = std::chrono::steady_clock::now();
  outcome.run = run.publish(
      standin.env({{"PLUGIN_REPO", "main"},
                   {"PLUGIN_FOLDER", "debian"},
                   {"PLUGIN_DISTRO", "stable"},
                   {"PLUGIN_VERIFY", "true"},
                   {"PLUGIN_PUBLIC_URL", outcome.url},
                   {"PLUGIN_PUBLIC_WAIT", std::to_string(kWaitSeconds) + "s"},
                   {"PLUGIN_SIGNING_KEY", (standin.dir() / "signing-key.asc").string()}}));
  outcome.took = std::chrono::steady_clock::now() - started;
  outcome.apt = askApt(standin);
  standin.stop(SIGTERM);
  return outcome;
}

TEST(StandinPublicBreak, TheRunAndAptAgreeOnEachBrokenTreeAndTheRunEndsWithinItsWait) {
  const struct {
    const char* kind;  // --break-public; empty for a sound tree
    Said said;
  } cases[] = {
      {"", Said::Nothing},
      {"text-before", Said::Signature},
      {"text-after", Said::Signature},
      {"inline-signed", Said::Signature},
      {"sha1-signature", Said::Signature},
      // apt falls back to the next index when one does not match Release.
      {"stale-gz", Said::Nothing},
      {"stale-xz", Said::Nothing},
      {"wrong-sha512", Said::Line},
      {"wrong-md5sum", Said::Line},
      {"expired-key", Said::Signature},
      {"revoked-key", Said::Signature},
      {"other-key", Said::Key},
      {"unreadable-valid-until", Said::Line},
      {"past-valid-until", Said::Line},
      {"endless-index", Said::TooLarge},
      {"dripping-inrelease", Said::TimedOut},
      // apt stops the index when it is larger than Release says.
      {"xz-bomb", Said::Line},
      // apt's own bound on the memory of its xz decoder.
      {"large-xz-dictionary", Said::Line},
      {"no-tree", Said::NoTree},
  };
  // Each tree has a stand-in of its own: they all run at once.
  std::vector<std::future<Outcome>> outcomes;
  for (const auto& c : cases) {
    outcomes.push_back(std::async(std::launch::async, publishToBrokenTree, std::string(c.kind)));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(*cases[i].kind == '\0' ? "a sound tree" : cases[i].kind);
    const Outcome outcome = outcomes[i].get();
    const Said said = cases[i].said;
    // apt's verdict is the run's.
    EXPECT_EQ(outcome.apt.passed, said == Said::Nothing) << outcome.apt.line;
    EXPECT_EQ(outcome.apt.timed_out, said == Said::TimedOut) << outcome.apt.line;
    EXPECT_EQ(outcome.run.exit_status, said == Said::Nothing ? 0 : 1);
    const std::string expected = expectedText(said, outcome.url, outcome.apt.line);
    std::string out = withoutSeconds(outcome.run.out);
    // A broken chain is published again while the wait lasts, and the text says how often.
    out = std::regex_replace(out, std::regex(R"( \(\d+ attempts in [^)]*\)$)"), "");
    if (said == Said::TooLarge) {
      // apt reads the indexes at once and stops each where it saw it too large.
      const std::string fetched =
          "E: Failed to fetch " + outcome.url + "/dists/stable/main/binary-amd64/Packages";
      EXPECT_TRUE(outcome.apt.line.starts_with(fetched)) << outcome.apt.line;
      EXPECT_TRUE(
          out.starts_with(expectedText(said, outcome.url, fetched)
                              .substr(0, expectedText(said, outcome.url, fetched).size() - 1)))
          << out;
      EXPECT_NE(out.find("  File has unexpected size ("), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, withoutSeconds(expected));
    }
    EXPECT_LE(outcome.took.count(), kWaitSeconds + 30.0);
  }
}

}  // namespace
}  // namespace standin_test
