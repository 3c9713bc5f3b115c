/*
 * Checks OpenPGP signatures by running gpgv as a child process that writes its results to files.
 * Each check makes a fresh private directory, writes the key and the signed data there, and passes
 * the paths to runGpgv, which spawns the child, waits with a deadline and turns status lines, exit
 * status and last error line into a verdict. The verify function owns the directory, so it
 * outlives the child and goes on each return. A Failure means that no verdict was reached; a bad
 * signature is a verdict.
 */
#include "util/gpgv.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "util/limits.h"
#include "util/units.h"

namespace debpublish {
namespace {

// A directory that only its user may enter, removed with everything in it when dropped.
class PrivateDirectory {
 public:
  static Result<PrivateDirectory> make() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so afterwards this
    // string holds the real path.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/deb-publish-gpgv.XXXXXX";
    // mkdtemp makes the directory with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
      return Failure{"cannot make a directory for gpgv: " + systemCause(errno)};
    }
    return PrivateDirectory(std::move(pattern));
  }
  ~PrivateDirectory() {
    // A moved-from object has an empty path and removes nothing. The error_code overload below
    // keeps a failed removal from throwing out of the destructor.
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateDirectory(PrivateDirectory&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from string has an unspecified value, so it is cleared; a path left here would have
    // the directory removed while its new owner still uses it.
    other.path_.clear();
  }
  PrivateDirectory& operator=(PrivateDirectory&&) = delete;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes `bytes` to the file `name` in the directory; its full path.
  Result<std::string> write(std::string_view name, std::string_view bytes) const {
    std::string path = file(name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also sees a write that fails only then, as
    // on a full disk.
    out.close();
    if (!out) return Failure{"cannot write " + path + " for gpgv"};
    return path;
  }

 private:
  explicit PrivateDirectory(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// A file that cannot be opened reads as empty, which gives no keywords and so never a Good
// verdict.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The status lines' keywords: "[GNUPG:] GOODSIG ..." gives "GOODSIG".
std::vector<std::string> statusKeywords(std::string_view status) {
  constexpr std::string_view kPrefix = "[GNUPG:] ";
  std::vector<std::string> keywords;
  std::size_t pos = 0;
  while (pos < status.size()) {
    // A last line without a newline ends at the end of the text: find gives npos, which min lowers
    // to the size.
    const std::size_t end = std::min(status.find('\n', pos), status.size());
    const std::string_view line = status.substr(pos, end - pos);
    if (line.starts_with(kPrefix)) {
      const std::string_view rest = line.substr(kPrefix.size());
      keywords.emplace_back(rest.substr(0, rest.find(' ')));
    }
    pos = end + 1;
  }
  return keywords;
}

// gpgv's last line on standard error, without "gpgv: " and surrounding blanks.
std::string lastDetail(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Without a newline the whole text is the line. "gpgv: a\ngpgv: b\n" has lost its final newline
  // by now and gives "b".
  std::string_view line =
      text.substr(text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1);
  if (line.starts_with("gpgv: ")) line.remove_prefix(6);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return std::string(line);
}

// Waits for the gpgv of `pid` to end, at most limits::kGpgvTime; one that takes longer is killed
// and reaped, and fails the check.
Error waitBounded(pid_t pid, int& wait_status) {
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + limits::kGpgvTime;
  for (;;) {
    // WNOHANG makes this return 0 while the child runs. That case and an interrupted call both go
    // on to the deadline check and the short sleep.
    const pid_t ended = ::waitpid(pid, &wait_status, WNOHANG);
    if (ended == pid) return {};
    if (ended < 0 && errno != EINTR) return "cannot wait for gpgv: " + systemCause(errno);
    if (steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // The killed child must still be reaped, or it stays a zombie. This wait blocks, and starts
      // again when a signal interrupts it.
      while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
      }
      return "gpgv did not end within " + durationText(limits::kGpgvTime);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs gpgv on `files` in `dir` with the keyring `keyring`; with `output`, the signed text goes
// there.
Result<SignatureVerdict> runGpgv(const PrivateDirectory& dir, const std::string& keyring,
                                 const std::vector<std::string>& files,
                                 const std::optional<std::string>& output) {
  const std::string status_path = dir.file("status");
  const std::string stderr_path = dir.file("stderr");
  // file("") is the directory itself with a trailing slash; as the home directory it stands in for
  // the user's own GnuPG one. Descriptor 1 takes the status lines, and the file action below sends
  // it to status_path.
  std::vector<std::string> args = {"gpgv", "--homedir", dir.file(""), "--status-fd",
                                   "1",    "--keyring", keyring};
  if (output) args.insert(args.end(), {"--output", *output});
  args.insert(args.end(), files.begin(), files.end());
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A small environment of its own: the same texts whatever the pipeline's locale.
  const char* path = std::getenv("PATH");
  // envp keeps only pointers, so both entries need named strings that live until the spawn.
  std::string path_entry = std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
  std::string locale = "LC_ALL=C";
  std::vector<char*> envp = {path_entry.data(), locale.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, status_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  // The spawn call returns its error number and does not report through errno, so that return
  // value goes to systemCause.
  const int spawned = ::posix_spawnp(&pid, "gpgv", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Failure{"cannot run gpgv: " + systemCause(spawned)};
  int wait_status = 0;
  if (Error error = waitBounded(pid, wait_status); !error.empty()) return Failure{error};
  // posix_spawnp reports a program it cannot run as an exit of 127 on some C libraries.
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 127) {
    return Failure{"cannot run gpgv: " + systemCause(ENOENT)};
  }

  SignatureVerdict verdict;
  verdict.detail = lastDetail(readWhole(stderr_path));
  verdict.kind =
      verdictOf(readWhole(status_path), WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  // The output is read for a Good verdict only, so text under any other verdict does not reach the
  // caller.
  if (verdict.kind == SignatureVerdict::Kind::Good && output) {
    verdict.signed_text = readWhole(*output);
  }
  return verdict;
}

}  // namespace

// BADSIG outweighs every other keyword, even a GOODSIG of another signature. GOODSIG and VALIDSIG
// with a nonzero exit, or beside an ERRSIG, give NotTheKey.
SignatureVerdict::Kind verdictOf(std::string_view status_lines, bool exited_zero) {
  bool good = false, valid = false, bad = false, error = false;
  for (const std::string& keyword : statusKeywords(status_lines)) {
    good = good || keyword == "GOODSIG";
    valid = valid || keyword == "VALIDSIG";
    bad = bad || keyword == "BADSIG";
    error = error || keyword == "ERRSIG";
  }
  if (bad) return SignatureVerdict::Kind::Bad;
  if (good && valid && !error && exited_zero) return SignatureVerdict::Kind::Good;
  return SignatureVerdict::Kind::NotTheKey;
}

Result<SignatureVerdict> verifyClearSigned(std::string_view key, std::string_view message) {
  Result<PrivateDirectory> dir = PrivateDirectory::make();
  if (!dir.ok()) return Failure{dir.error()};
  const Result<std::string> keyring = dir.value().write("key.gpg", key);
  if (!keyring.ok()) return Failure{keyring.error()};
  const Result<std::string> file = dir.value().write("InRelease", message);
  if (!file.ok()) return Failure{file.error()};
  return runGpgv(dir.value(), keyring.value(), {file.value()}, dir.value().file("signed"));
}

Result<SignatureVerdict> verifyDetached(std::string_view key, std::string_view data,
                                        std::string_view signature) {
  Result<PrivateDirectory> dir = PrivateDirectory::make();
  if (!dir.ok()) return Failure{dir.error()};
  const Result<std::string> keyring = dir.value().write("key.gpg", key);
  if (!keyring.ok()) return Failure{keyring.error()};
  const Result<std::string> sig = dir.value().write("Release.gpg", signature);
  if (!sig.ok()) return Failure{sig.error()};
  const Result<std::string> file = dir.value().write("Release", data);
  if (!file.ok()) return Failure{file.error()};
  // The order matters: gpgv takes the detached signature first and the data it covers after it.
  return runGpgv(dir.value(), keyring.value(), {sig.value(), file.value()}, std::nullopt);
}

}  // namespace debpublish
