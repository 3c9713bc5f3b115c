/*
 * Checks what the command line prints, refuses and turns into run switches. Arguments reach the
 * code by two paths: runSwitches() gives the switches of a run, or nothing when the arguments ask
 * for none, and argumentsOutput() gives the text and exit status for that second case. The help is
 * compared with the live settings table, and the version text with the libraries and apt found on
 * the machine. The last test lays switches over an environment made for it.
 */
#include "app/command_line.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "env_of.h"
#include "util/child_process.h"

namespace debpublish {
namespace {

// Lets the tests pass a braced list of arguments directly.
ArgumentsOutput answer(const std::vector<const char*>& args) { return argumentsOutput(args); }

// The lines of `text` from the one after `heading` up to the next empty line.
std::vector<std::string> linesUnder(const std::string& text, const std::string& heading) {
  // Two loops share one stream: the first consumes everything through the heading, the second
  // collects from there. Without the heading the stream is already at its end and the result is
  // empty, so a comparison with expected lines fails.
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line != heading) {
  }
  while (std::getline(in, line) && !line.empty()) lines.push_back(line);
  return lines;
}

TEST(CommandLine, HelpNamesEverySettingOfTheTableOnStandardOutput) {
  const ArgumentsOutput help = answer({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(
      help.out.starts_with("Usage: deb-publish [--dry-run] [--debug] [--json]\n"
                           "       deb-publish --help | --version\n\n"))
      << help.out;
  const std::vector<std::string> lines =
      linesUnder(help.out, "Settings, all from the environment:");
  const auto table = settingTable();
  // The loop below indexes both lists with one counter, so a difference in length has to end the
  // test here.
  ASSERT_EQ(lines.size(), table.size()) << help.out;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SettingRow& row = table[i];
    SCOPED_TRACE(row.variable);
    std::string names = "  " + std::string(row.variable);
    if (!row.alternative.empty()) names += ", " + std::string(row.alternative);
    // The added space makes the whole name match: a line for a longer variable that merely begins
    // with this one's name is not accepted.
    EXPECT_TRUE(lines[i].starts_with(names + " ")) << lines[i];
    EXPECT_NE(lines[i].find(row.meaning), std::string::npos) << lines[i];
    if (!row.default_value.empty()) {
      EXPECT_NE(lines[i].find("(default " + std::string(row.default_value) + ")"),
                std::string::npos)
          << lines[i];
    }
  }
  // The loop ignores spacing; these two lines pin it. Names of different length are padded so that
  // the meanings start in the same column. The second check also fixes the setting's place as the
  // eighth row of the table.
  EXPECT_EQ(lines.front(), "  PLUGIN_APT_URL             the server's base URL (default " +
                               std::string(kBuiltInBaseUrl) + ")");
  EXPECT_EQ(lines[7], "  PLUGIN_VERIFY              check and repair the outcome when \"true\"");
}

TEST(CommandLine, HelpNamesItsOptions) {
  EXPECT_EQ(
      linesUnder(answer({"--help"}).out, "Options:"),
      (std::vector<std::string>{
          "  --dry-run                  as PLUGIN_DRY_RUN=true: check with the server, change "
          "nothing",
          "  --debug                    as PLUGIN_DEBUG=true: a request log on standard error",
          "  --json                     as PLUGIN_JSON=true: the result as JSON on standard output",
          "  -h, --help                 print this text",
          "  --version                  print the versions of deb-publish, libcurl, OpenSSL,",
          "                             nghttp2 and the apt that checks PLUGIN_PUBLIC_URL"}));
}

TEST(CommandLine, VersionNamesTheLinkedLibraries) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string ssl = info->ssl_version;
  // libcurl reports its TLS library as "OpenSSL/3.x.y", while the version text has a space between
  // name and number.
  ssl[ssl.find('/')] = ' ';
  const ArgumentsOutput version = answer({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.err, "");
  // The apt that checks public trees, as it names itself.
  const Result<ChildRun> apt = runChild("/usr/bin/apt-get", {"--version"}, {"LC_ALL=C"}, "/",
                                        {std::chrono::seconds(10), 0, 4096});
  // The expected line comes from the installed apt-get itself, run under LC_ALL=C so that its
  // wording does not depend on the locale. This test therefore needs apt at /usr/bin/apt-get.
  ASSERT_TRUE(apt.ok()) << apt.error();
  const std::string apt_line = apt.value().output.substr(0, apt.value().output.find('\n'));
  EXPECT_TRUE(apt_line.starts_with("apt ")) << apt_line;
  // The neighbouring literals join before any "+" is applied, so DEB_PUBLISH_VERSION must expand
  // to a string literal.
  EXPECT_EQ(version.out, "deb-publish " DEB_PUBLISH_VERSION "\nlibcurl " +
                             std::string(info->version) + "\n" + ssl + "\nnghttp2 " +
                             info->nghttp2_version + "\n" + apt_line + "\n");
  EXPECT_TRUE(ssl.starts_with("OpenSSL 3.")) << ssl;
  // Without apt-get the line says that no public tree can be checked.
  ::setenv("PATH", "/nonexistent", 1);
  // The changed PATH stays in force in this process, so the comparison with the real apt has to
  // come before it.
  const std::string without = answer({"--version"}).out;
  // Picks out the last line: the search starts before the final newline and finds the one ahead of
  // it. For "a\nb\n", of size 4, it starts at index 2, finds the newline at 1, and leaves "b\n".
  EXPECT_EQ(without.substr(without.rfind('\n', without.size() - 2) + 1),
            "apt: no apt-get on PATH, PLUGIN_PUBLIC_URL cannot be checked\n");
}

TEST(CommandLine, RefusesAnyOtherArgumentsInOneLineNamingTheFirstThatIsWrong) {
  // Order matters in the mixed cases: "--dryrun" is named although "--dry-run" is repeated after
  // it, and "--version" is named when it follows "--debug". In the last case the argument holds a
  // real tab, while the raw string expects a backslash and a "t", so the message has to escape it
  // and stay on one line.
  const struct {
    std::vector<const char*> args;
    const char* problem;
  } cases[] = {
      {{"help"}, R"(unknown argument "help")"},
      {{"-h", "x"}, "-h takes no other argument"},
      {{"-H"}, R"(unknown argument "-H")"},
      {{"--HELP"}, R"(unknown argument "--HELP")"},
      {{"--version=1"}, R"(unknown argument "--version=1")"},
      {{"--help", "--version"}, "--help takes no other argument"},
      {{"--version", "x"}, "--version takes no other argument"},
      {{"--debug", "--version"}, "--version takes no other argument"},
      {{""}, R"(unknown argument "")"},
      {{"--dry-run", "--dry-run"}, "--dry-run given twice"},
      {{"--debug", "--dry-run", "--debug"}, "--debug given twice"},
      {{"--dry-run", "--dryrun", "--dry-run"}, R"(unknown argument "--dryrun")"},
      {{"--debug", "a\tb"}, R"(unknown argument "a\tb")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    // Both functions have to agree: arguments that get a refusal text must not start a run as
    // well.
    ASSERT_FALSE(runSwitches(c.args).has_value());
    const ArgumentsOutput refused = answer(c.args);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              std::string("deb-publish: ") + c.problem + "; try 'deb-publish --help'\n");
  }
}

TEST(CommandLine, TakesShortHForHelp) {
  const ArgumentsOutput help = answer({"-h"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  // Compared with the long option's output, so the two cannot drift apart.
  EXPECT_EQ(help.out, answer({"--help"}).out);
}

TEST(CommandLine, RunsWithNoArgumentsOrTheThreeSwitchesEachOnce) {
  struct Case {
    std::vector<const char*> args;
    std::optional<RunSwitches> switches;  // none: the arguments ask for no run
  };
  // The three switches are accepted in different orders with the same result. A repeat, a value
  // attached with "=", or a help option among them yields no run at all, not a run with part of
  // the switches.
  const Case cases[] = {
      {{}, RunSwitches{}},
      {{"--dry-run"}, RunSwitches{.dry_run = true}},
      {{"--debug"}, RunSwitches{.debug = true}},
      {{"--debug", "--dry-run"}, RunSwitches{.dry_run = true, .debug = true}},
      {{"--dry-run", "--debug"}, RunSwitches{.dry_run = true, .debug = true}},
      {{"--json"}, RunSwitches{.json = true}},
      {{"--json", "--dry-run", "--debug"},
       RunSwitches{.dry_run = true, .debug = true, .json = true}},
      {{"--json", "--json"}, std::nullopt},
      {{"--json=true"}, std::nullopt},
      {{"--dry-run", "--dry-run"}, std::nullopt},
      {{"--debug", "--debug", "--dry-run"}, std::nullopt},
      {{"--dry-run", "--help"}, std::nullopt},
      {{"--help"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"--dry-run=true"}, std::nullopt},
      {{"--dryrun"}, std::nullopt},
      {{""}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* arg : c.args) shown += std::string(arg) + " ";
    SCOPED_TRACE(shown);
    const std::optional<RunSwitches> switches = runSwitches(c.args);
    // Ends the test on a mismatch, so the expected switches can be read below whenever the actual
    // ones exist.
    ASSERT_EQ(switches.has_value(), c.switches.has_value());
    if (switches) {
      EXPECT_EQ(switches->dry_run, c.switches->dry_run);
      EXPECT_EQ(switches->debug, c.switches->debug);
      EXPECT_EQ(switches->json, c.switches->json);
    }
  }
}

TEST(CommandLine, SwitchesReadAsTheirSettingsSetToTrue) {
  // The three values differ from each other and from "true", so a switch that changed the wrong
  // variable would show.
  const EnvLookup env = envOf({{"PLUGIN_DRY_RUN", "no"},
                               {"PLUGIN_DEBUG", "maybe"},
                               {"PLUGIN_JSON", "False"},
                               {"PLUGIN_REPO", "main"}});
  // A switch that is not given leaves its variable's own text alone, even "maybe"; it does not
  // turn the setting off.
  const struct {
    RunSwitches switches;
    const char* dry_run;
    const char* debug;
    const char* json;
  } cases[] = {
      {{}, "no", "maybe", "False"},
      {{.dry_run = true}, "true", "maybe", "False"},
      {{.debug = true}, "no", "true", "False"},
      {{.dry_run = true, .debug = true}, "true", "true", "False"},
      {{.json = true}, "no", "maybe", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dry_run) + " " + c.debug + " " + c.json);
    const EnvLookup switched = withSwitches(env, c.switches);
    EXPECT_EQ(switched("PLUGIN_DRY_RUN"), c.dry_run);
    EXPECT_EQ(switched("PLUGIN_DEBUG"), c.debug);
    EXPECT_EQ(switched("PLUGIN_JSON"), c.json);
    EXPECT_EQ(switched("PLUGIN_REPO"), "main");
    // Absent from the environment, and reads as empty with or without switches.
    EXPECT_EQ(switched("PLUGIN_VERIFY"), "");
    // The list of names stays that of the underlying environment, whichever switches are laid over
    // it.
    EXPECT_EQ(switched.names(), env.names());
  }
}

}  // namespace
}  // namespace debpublish
