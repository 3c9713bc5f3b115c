#include "app/command_line.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "app/progress.h"
#include "app/run_result.h"
#include "requests/public_tree.h"
#include "util/ascii.h"
#include "util/error.h"
#include "util/fd.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// The column where the usage's descriptions start, after the two spaces before each name.
constexpr std::size_t kNameWidth = 27;

// One line of the usage: `name` and its description, in two columns.
std::string usageLine(std::string name, std::string_view description) {
  name.resize(std::max(kNameWidth, name.size() + 1), ' ');
  return "  " + name + std::string(description) + "\n";
}

std::string settingLines() {
  std::string lines;
  for (const SettingRow& row : settingTable()) {
    std::string name(row.variable);
    if (!row.alternative.empty()) name += ", " + std::string(row.alternative);
    std::string description(row.meaning);
    if (!row.default_value.empty())
      description += " (default " + std::string(row.default_value) + ")";
    if (row.required) description += " (required)";
    lines += usageLine(name, description);
  }
  return lines;
}

std::string usage() {
  return "Usage: deb-publish [--dry-run] [--debug] [--json]\n"
         "       deb-publish --help | --version\n"
         "\n"
         "Publishes the Debian package of the working directory (the one entry named *.deb, or\n"
         "every entry that PLUGIN_PACKAGES matches) to a repository server over\n"
         "HTTPS: uploads it, adds it to a local repository and updates the repository's\n"
         "publication. Without arguments it publishes; it writes nothing on success, and on\n"
         "failure the error alone on standard output.\n"
         "\n"
         "Settings, all from the environment:\n" +
         settingLines() +
         "\n"
         "Options:\n" +
         usageLine("--dry-run", "as PLUGIN_DRY_RUN=true: check with the server, change nothing") +
         usageLine("--debug", "as PLUGIN_DEBUG=true: a request log on standard error") +
         usageLine("--json", "as PLUGIN_JSON=true: the result as JSON on standard output") +
         usageLine("-h, --help", "print this text") +
         usageLine("--version", "print the versions of deb-publish, libcurl, OpenSSL,") +
         usageLine("", "nghttp2 and the apt that checks PLUGIN_PUBLIC_URL");
}

// A version text of curl_version_info, or "unknown" for none.
std::string orUnknown(const char* text) { return text != nullptr ? text : "unknown"; }

std::string versions() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string text = "deb-publish " DEB_PUBLISH_VERSION "\n";
  text += "libcurl " + orUnknown(info->version) + "\n";
  // ssl_version reads like "OpenSSL/3.0.15".
  std::string ssl = orUnknown(info->ssl_version);
  if (const size_t slash = ssl.find('/'); slash != std::string::npos) ssl[slash] = ' ';
  text += ssl + "\n";
  text += "nghttp2 " + orUnknown(info->age >= CURLVERSION_SIXTH ? info->nghttp2_version : nullptr) +
          "\n";
  return text + aptVersion() + "\n";
}

// A write to an output whose reader is gone fails with EPIPE instead of ending the process, and
// a standard descriptor that the parent left closed is opened on /dev/null, so that no file or
// socket of the run takes its number: the run then ends with its own status, whatever the outputs.
void keepOutputsHarmless() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
  }
}

// Writes argumentsOutput() to standard output and standard error; gives its exit status.
int replyToArguments(std::span<const char* const> args) {
  const ArgumentsOutput answer = argumentsOutput(args);
  std::fwrite(answer.out.data(), 1, answer.out.size(), stdout);
  std::fwrite(answer.err.data(), 1, answer.err.size(), stderr);
  std::fflush(stdout);
  return answer.exit_status;
}

// Writes a run's outcome to standard output: with PLUGIN_JSON its result document; gives the
// exit status.
int report(const RunOutcome& outcome, double seconds, bool to_terminal) {
  const std::string text = outcome.json            ? resultDocument(outcome, seconds)
                           : outcome.error.empty() ? outcome.plan
                                                   : outcome.error + (to_terminal ? "\n" : "");
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return outcome.error.empty() ? 0 : 1;
}

// What is wrong with `args` as the switches of a run, which it sets in `switches`: the first
// argument that is no switch ("unknown argument "--dryrun""), a switch given again ("--dry-run
// given twice") or one of those that go alone ("--help takes no other argument"); empty when
// nothing is.
std::string argumentsProblem(std::span<const char* const> args, RunSwitches& switches) {
  for (const char* arg : args) {
    const std::string_view name = arg;
    if (name == "--help" || name == "-h" || name == "--version") {
      return std::string(name) + " takes no other argument";
    }
    bool* given = name == "--dry-run" ? &switches.dry_run
                  : name == "--debug" ? &switches.debug
                  : name == "--json"  ? &switches.json
                                      : nullptr;
    if (given == nullptr) return "unknown argument " + shownQuoted(name);
    if (*given) return std::string(name) + " given twice";
    *given = true;
  }
  return {};
}

// A delimiter of GitHub's "name<<DELIMITER" form that `value` does not hold: random hex digits
// from getrandom(2), or the steady clock's count where it gives none.
std::string outputDelimiter(std::string_view value) {
  for (;;) {
    std::array<unsigned char, 16> bits{};
    if (::getrandom(bits.data(), bits.size(), 0) != static_cast<ssize_t>(bits.size())) {
      const auto count = std::chrono::steady_clock::now().time_since_epoch().count();
      std::memcpy(bits.data(), &count, std::min(sizeof count, bits.size()));
    }
    std::string delimiter = "deb_publish_";
    for (const unsigned char byte : bits) appendHex(delimiter, byte, 2);
    if (value.find(delimiter) == std::string_view::npos) return delimiter;
  }
}

// Appends `text` to the file that `variable` of `env` names, when it names one; a failure gets a
// line on standard error. The file is opened without waiting and written only when it is a
// regular file: a FIFO without a reader (which open(2) refuses with ENXIO then), a terminal or a
// device would hold the run, or take its outputs, for ever.
void appendTo(const EnvLookup& env, const char* variable, std::string_view text) {
  const std::string path = env(variable);
  if (path.empty()) return;
  const Fd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  int error = fd.isOpen() ? 0 : errno;
  struct stat status {};
  const bool regular =
      error == 0 ? ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) : error != ENXIO;
  if (!regular) {
    const std::string line = "cannot append to " + std::string(variable) + " " + shownQuoted(path) +
                             ": not a regular file\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  for (std::size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t wrote = ::write(fd.get(), text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) error = wrote < 0 ? errno : EIO;  // a file that takes no byte
    if (wrote > 0) done += static_cast<std::size_t>(wrote);
  }
  if (error == 0) return;
  const std::string line = "cannot append to " + std::string(variable) + " " + shownQuoted(path) +
                           ": " + systemCause(error) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// What GitHub's step files get of a run: its outputs and its summary.
void appendToGithubFiles(const EnvLookup& env, const RunOutcome& outcome) {
  appendTo(env, "GITHUB_OUTPUT",
           githubOutputs(outcome, outputDelimiter(outcome.publication.value_or(""))));
  appendTo(env, "GITHUB_STEP_SUMMARY", stepSummary(outcome));
}

}  // namespace

std::optional<RunSwitches> runSwitches(std::span<const char* const> args) {
  RunSwitches switches;
  if (!argumentsProblem(args, switches).empty()) return std::nullopt;
  return switches;
}

EnvLookup withSwitches(EnvLookup env, RunSwitches switches) {
  EnvLookup::Names names = [env] { return env.names(); };
  return EnvLookup(
      [env = std::move(env), switches](const char* name) {
        const std::string_view variable = name;
        if ((switches.dry_run && variable == "PLUGIN_DRY_RUN") ||
            (switches.debug && variable == "PLUGIN_DEBUG") ||
            (switches.json && variable == "PLUGIN_JSON")) {
          return std::string("true");
        }
        return env(name);
      },
      std::move(names));
}

ArgumentsOutput argumentsOutput(std::span<const char* const> args) {
  const auto only = [args](std::string_view arg) {
    return args.size() == 1 && std::string_view(args[0]) == arg;
  };
  if (only("--help") || only("-h")) return {0, usage(), {}};
  if (only("--version")) return {0, versions(), {}};
  RunSwitches switches;
  return {
      2, {}, "deb-publish: " + argumentsProblem(args, switches) + "; try 'deb-publish --help'\n"};
}

int runMain(int argc, char** argv, RunOptions options) {
  keepOutputsHarmless();
  const std::span<const char* const> args(argv + 1,
                                          static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  const std::optional<RunSwitches> switches = runSwitches(args);
  if (!switches) return replyToArguments(args);
  const std::unique_ptr<RunProgress> progress = terminalProgress();
  options.progress = progress.get();
  const EnvLookup env = withSwitches(processEnv(), *switches);
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome outcome = run(env, options);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  appendToGithubFiles(env, outcome);
  return report(outcome, seconds.count(), ::isatty(STDOUT_FILENO) == 1);
}

}  // namespace debpublish
