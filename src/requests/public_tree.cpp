/*
 * Runs apt-get on a published tree inside a private directory and turns its exit and output into a
 * PublicTreeCheck. checkPublicTree finds apt-get, makes the directory and gives both to an
 * AptCheck, whose run writes the configuration and the key and then calls look for one
 * architecture after another. look writes the source line, runs the update and then one download
 * per package, reading each outcome through verdictOf and hashing the file that arrived. The looks
 * share that directory, so the source line is written anew for each, and each downloaded file goes
 * before the next download. The first result other than Listed ends the check.
 */
#include "requests/public_tree.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "requests/package_file.h"
#include "util/ascii.h"
#include "util/child_process.h"
#include "util/limits.h"
#include "util/quote.h"
#include "util/units.h"

namespace debpublish {
namespace {

using std::chrono::milliseconds;

// The apt configuration of a check, read in place of the machine's (APT_CONFIG): every
// directory and file of apt's is one of the check's own directory `dir`, and `proxy` ("DIRECT"
// for none) reaches both methods from this file, not from apt's command line, which others on
// the machine may read. Neither holds a " or a line end, which apt's syntax does not take.
std::string aptConfig(const std::string& dir, const std::string& proxy) {
  // The names set under Dir::Etc are relative, so apt looks for them below this directory: with
  // `dir` /tmp/a, the source list is /tmp/a/etc/sources.list, the file that look writes.
  const std::string etc = dir + "/etc/";
  const std::string state = dir + "/state/";
  const std::string cache = dir + "/cache/";
  std::string text;
  // Appends one setting, such as Acquire::Retries "0"; with its semicolon and line end. The value
  // is not escaped, so a quotation mark in it would end it early: checkPublicTree refuses such a
  // directory and run such a proxy before they get here.
  const auto set = [&text](std::string_view name, std::string_view value) {
    text += std::string(name) + " \"" + std::string(value) + "\";\n";
  };
  set("Dir::Etc", etc);
  // Nothing of /etc/apt: no apt.conf, no apt.conf.d, no sources, no keys, no auth.conf.
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"main", "apt.conf"},
           {"parts", "apt.conf.d/"},
           {"sourcelist", "sources.list"},
           {"sourceparts", "sources.list.d/"},
           {"preferences", "preferences"},
           {"preferencesparts", "preferences.d/"},
           {"trusted", "trusted.gpg"},
           {"trustedparts", "trusted.gpg.d/"},
           {"netrc", "auth.conf"},
           {"netrcparts", "auth.conf.d/"}}) {
    set(std::string("Dir::Etc::") + name, value);
  }
  set("Dir::State", state);
  set("Dir::State::lists", "lists/");
  set("Dir::State::status", state + "status");
  set("Dir::State::extended_states", state + "extended_states");
  set("Dir::Cache", cache);
  set("Dir::Cache::archives", "archives/");
  set("Dir::Cache::pkgcache", "");
  set("Dir::Cache::srcpkgcache", "");
  set("Dir::Log", dir + "/log/");
  // The check's own state needs no lock, and its directory is its user's alone: apt's methods
  // run as that user, not as apt's sandbox user, who could not enter it.
  set("Debug::NoLocking", "true");
  set("APT::Sandbox::User", "root");
  set("Acquire::Languages", "none");
  set("Acquire::Retries", "0");
  set("Acquire::PDiffs", "false");
  // The proxy of the run's client, and none of apt's own from the environment.
  set("Acquire::http::Proxy", proxy);
  set("Acquire::https::Proxy", proxy);
  return text;
}

// The directories and files that aptConfig names, made empty in `dir`.
Error makeAptTree(const PrivateDirectory& dir) {
  // Parents stand before their children in this list, so a directory's parent is there when its
  // turn comes.
  for (const char* name :
       {"etc", "etc/apt.conf.d", "etc/sources.list.d", "etc/preferences.d", "etc/trusted.gpg.d",
        "etc/auth.conf.d", "state", "state/lists", "state/lists/partial", "cache", "cache/archives",
        "cache/archives/partial", "log", "download"}) {
    if (Error error = dir.makeDirectory(name); !error.empty()) return error;
  }
  // The empty status file tells apt that no package is installed, whatever the machine has.
  return dir.write("state/status", "");
}

// The architectures that the source names: each package's own but "all", once.
std::vector<std::string> sourceArchitectures(std::span<const PublicPackage> packages) {
  std::vector<std::string> architectures;
  for (const PublicPackage& package : packages) {
    // Keeps the order of first appearance: amd64, all, arm64, amd64 gives amd64, arm64. The result
    // is empty when there is no package or each is "all", which run handles with a look of its
    // own.
    if (package.architecture != "all" && std::find(architectures.begin(), architectures.end(),
                                                   package.architecture) == architectures.end()) {
      architectures.push_back(package.architecture);
    }
  }
  return architectures;
}

// The lines of apt's output, without their line ends.
std::vector<std::string_view> linesOf(std::string_view output) {
  // The lines are views into `output`, which must outlive them.
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    // Without a further line end, find gives npos and min makes it the size, so a last unended
    // line counts too: "a\n\nb" gives "a", "" and "b".
    const std::size_t end = std::min(output.find('\n'), output.size());
    lines.push_back(output.substr(0, end));
    output.remove_prefix(std::min(end + 1, output.size()));
  }
  return lines;
}

// apt's first error or warning line ("E: ..." or "W: ..."); else its last line that is not blank.
std::string_view firstErrorLine(std::string_view output) {
  const std::vector<std::string_view> lines = linesOf(output);
  for (const std::string_view line : lines) {
    if (line.starts_with("E: ") || line.starts_with("W: ")) return line;
  }
  // Reached when no line carries apt's marks, as when a process dies before it reports; the last
  // words are then the nearest to the cause.
  for (auto at = lines.rbegin(); at != lines.rend(); ++at) {
    if (at->find_first_not_of(" \t") != std::string_view::npos) return *at;
  }
  return {};
}

// A case-sensitive search for plain substrings anywhere in the text, not line by line.
bool holdsAny(std::string_view text, std::initializer_list<std::string_view> marks) {
  return std::any_of(marks.begin(), marks.end(),
                     [text](std::string_view mark) { return text.find(mark) != text.npos; });
}

// What apt's run says of the tree, from how it ended and what it wrote.
enum class AptVerdict {
  Passed,
  MissingPackage,
  Broken,
  WrongKey,
  Signature,
  NoTree,
  Memory,
  TimedOut,
  Other
};

// The order of the tests decides, since one output can hold marks of several kinds: the first
// match wins. The marks are apt's English messages, which the locale set in AptCheck::apt
// provides.
AptVerdict verdictOf(const ChildRun& run) {
  if (run.end == ChildRun::End::TimedOut) return AptVerdict::TimedOut;
  const std::string_view out = run.output;
  // Looked for before the exit is judged, because a process short of memory may end by a signal or
  // with an ordinary exit code.
  if (holdsAny(out, {"Cannot allocate memory", "std::bad_alloc", "out of memory"})) {
    return AptVerdict::Memory;
  }
  if (run.end == ChildRun::End::Signalled) {
    // A process that meets its address space bound may crash or abort without a word, so these
    // signals count as memory too; another signal is Other.
    return run.code == SIGKILL || run.code == SIGSEGV || run.code == SIGABRT ? AptVerdict::Memory
                                                                             : AptVerdict::Other;
  }
  // From here on the process exited with a code other than 0, and only its words tell why.
  if (run.code == 0) return AptVerdict::Passed;
  // Must come before the signature marks: apt's report of a missing key can also say that the
  // repository "is not signed", which would otherwise make it Signature.
  if (holdsAny(out, {"NO_PUBKEY"})) return AptVerdict::WrongKey;
  if (holdsAny(out,
               {"EXPKEYSIG", "REVKEYSIG", "EXPSIG", "BADSIG", "ERRSIG", "signatures were invalid",
                "weak digest", "weak algorithm", "Clearsigned file", "NOSPLIT", "is not signed"})) {
    return AptVerdict::Signature;
  }
  if (holdsAny(out, {"Hash Sum mismatch", "unexpected size", "Hashes of expected file"})) {
    return AptVerdict::Broken;
  }
  // For a download this means that the index was read but the file could not be fetched; look
  // turns it into Broken there.
  if (holdsAny(out, {"does not have a Release file", "Could not connect", "Could not resolve",
                     "Temporary failure resolving", "Connection failed", "404 "})) {
    return AptVerdict::NoTree;
  }
  if (holdsAny(out, {"Unable to locate package", "was not found", "Can't find a source"})) {
    return AptVerdict::MissingPackage;
  }
  return AptVerdict::Other;
}

// The path of the only entry in `dir`; none when it holds none or several.
std::optional<std::string> onlyFile(const std::string& dir) {
  std::optional<std::string> found;
  std::error_code error;
  // With `error` given, a directory that cannot be opened yields no entries instead of an
  // exception, so the result is none, as for an empty one.
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(dir, error)) {
    if (found) return std::nullopt;
    found = entry.path().string();
  }
  return found;
}

// One check: its directory, and apt-get with its configuration there.
class AptCheck {
 public:
  // Takes over the directory but keeps only a reference to `tree`, which must outlive the check,
  // as must the texts that its views point to.
  AptCheck(const PublicTree& tree, PrivateDirectory dir, std::string apt_get, milliseconds bound)
      : tree_(tree),
        dir_(std::move(dir)),
        apt_get_(std::move(apt_get)),
        bound_(bound),
        prefix_("public tree at " + std::string(tree.shown_url) + ": ") {}

  PublicTreeCheck run(std::span<const PublicPackage> packages);

 private:
  // Words a verdict other than Passed as a result; only Broken gives State::Broken, the others
  // State::Failed.
  PublicTreeCheck failure(const ChildRun& run, AptVerdict verdict) const;
  // apt's update of the tree for `architecture` alone (the machine's own when empty), and its
  // download of `packages`.
  PublicTreeCheck look(const std::string& architecture,
                       std::span<const PublicPackage> packages) const;
  // Runs one apt-get process. run must have written apt.conf first, since APT_CONFIG names it.
  Result<ChildRun> apt(std::vector<std::string> args, const std::string& in) const;

  const PublicTree& tree_;
  const PrivateDirectory dir_;
  const std::string apt_get_;
  const milliseconds bound_;
  const std::string prefix_;
};

Result<ChildRun> AptCheck::apt(std::vector<std::string> args, const std::string& in) const {
  // Quiet output leaves little but errors and warnings, from which firstErrorLine picks. The
  // options go in front of the command: "update" becomes "-qq", the CA options if set, "update".
  std::vector<std::string> options = {"-qq"};
  if (!tree_.ca_file.empty())
    options.insert(options.end(), {"-o", "Acquire::https::CAInfo=" + tree_.ca_file});
  if (!tree_.ca_dir.empty())
    options.insert(options.end(), {"-o", "Acquire::https::CAPath=" + tree_.ca_dir});
  args.insert(args.begin(), options.begin(), options.end());
  // LC_ALL keeps apt's messages in English, without which verdictOf would miss its marks. The
  // directory also serves as HOME and TMPDIR, so files that apt puts there stay within the check.
  const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8",
                                        "APT_CONFIG=" + dir_.file("apt.conf"),
                                        "TMPDIR=" + dir_.path(), "HOME=" + dir_.path()};
  // The time bound holds for one process, not for the whole check: one architecture with two
  // packages makes three processes, so up to three times `bound_`.
  return runChild(apt_get_, args, env, in,
                  {.wall = bound_,
                   .address_space = limits::kAptAddressSpace,
                   .kept_bytes = limits::kAptOutputBytes});
}

PublicTreeCheck AptCheck::failure(const ChildRun& run, AptVerdict verdict) const {
  const std::string line = shownQuoted(firstErrorLine(run.output));
  using State = PublicTreeCheck::State;
  switch (verdict) {
    case AptVerdict::TimedOut:
      return {State::Failed, prefix_ + "apt did not finish within " + elapsedText(bound_)};
    // The shift turns bytes into whole GiB: 2147483648 >> 30 is 2. A process killed before it
    // wrote anything has no line to quote, so that part is left out.
    case AptVerdict::Memory:
      return {State::Failed, prefix_ + "apt met its memory bound of " +
                                 std::to_string(limits::kAptAddressSpace >> 30) + " GiB" +
                                 (run.output.empty() ? std::string() : "; apt: " + line)};
    case AptVerdict::WrongKey:
      return {State::Failed, prefix_ +
                                 "the tree is not signed by the key in PLUGIN_SIGNING_KEY: check "
                                 "PLUGIN_SIGNING_KEY; apt: " +
                                 line};
    case AptVerdict::Signature:
      return {State::Failed,
              prefix_ +
                  "apt refuses the tree's signature: check the server's signing key; apt: " + line};
    case AptVerdict::NoTree:
      return {State::Failed,
              prefix_ + "apt finds no tree there: check PLUGIN_PUBLIC_URL; apt: " + line};
    case AptVerdict::Broken:
      return {State::Broken, prefix_ + line};
    // Other, and MissingPackage from an update; a download's MissingPackage becomes NotListed in
    // look and does not get here.
    default:
      return {State::Failed, prefix_ + line};
  }
}

PublicTreeCheck AptCheck::run(std::span<const PublicPackage> packages) {
  using State = PublicTreeCheck::State;
  // The directories come first, since look later writes into etc and downloads into download.
  if (Error error = makeAptTree(dir_); !error.empty()) return {State::Failed, error};
  const std::string proxy = tree_.proxy.empty() ? "DIRECT" : tree_.proxy;
  // Checked before aptConfig writes the proxy between quotation marks, where one of these
  // characters would end the value or the line.
  if (proxy.find_first_of("\"\r\n") != std::string::npos) {
    return {State::Failed, "cannot hand apt the proxy of HTTPS_PROXY: it holds a \" or a line end"};
  }
  if (Error error = dir_.write("apt.conf", aptConfig(dir_.path(), proxy)); !error.empty()) {
    return {State::Failed, error};
  }
  // look names this file in signed-by, so that apt accepts the tree by this key alone.
  if (Error error = dir_.write("key.gpg", tree_.key); !error.empty()) {
    return {State::Failed, error};
  }
  // One look for each architecture (the machine's own when all are "all"), apt configured for
  // it alone: its packages and those of "all", which apt takes for that architecture's.
  std::vector<std::string> architectures = sourceArchitectures(packages);
  // One empty name makes the loop below run once, so that packages that are all "all", or none,
  // still get an update.
  if (architectures.empty()) architectures.emplace_back();
  for (const std::string& architecture : architectures) {
    // With hello for amd64, hello for arm64 and docs for "all", the amd64 look gets hello and
    // docs, and so does the arm64 look: docs is downloaded once in each. For the empty
    // architecture only those of "all" match.
    const std::vector<PublicPackage> wanted = [&] {
      std::vector<PublicPackage> of;
      for (const PublicPackage& package : packages) {
        if (package.architecture == "all" || package.architecture == architecture) {
          of.push_back(package);
        }
      }
      return of;
    }();
    if (PublicTreeCheck check = look(architecture, wanted); check.state != State::Listed) {
      return check;
    }
  }
  // A default PublicTreeCheck is Listed with an empty error.
  return {};
}

PublicTreeCheck AptCheck::look(const std::string& architecture,
                               std::span<const PublicPackage> packages) const {
  using State = PublicTreeCheck::State;
  // Keeps the first cause found, in the order distribution, components, packages. All words are
  // checked before one is joined into the source line or an argument.
  std::string cause = aptWordCause("distribution", tree_.distro);
  for (const std::string& component : tree_.components) {
    if (cause.empty()) cause = aptWordCause("component", component);
  }
  for (const PublicPackage& package : packages) {
    if (cause.empty()) cause = aptWordCause("package name", package.name);
    if (cause.empty()) cause = aptWordCause("version", package.version);
    if (cause.empty()) cause = aptWordCause("architecture", package.architecture);
  }
  if (!cause.empty()) return {State::Failed, prefix_ + cause};
  // Gives, for instance, "deb [signed-by=/tmp/a/key.gpg arch=arm64] URL trixie main", with "main"
  // standing in when no component is named.
  std::string source = "deb [signed-by=" + dir_.file("key.gpg");
  if (!architecture.empty()) source += " arch=" + architecture;
  source += "] " + std::string(tree_.url) + " " + std::string(tree_.distro);
  if (tree_.components.empty()) source += " main";
  for (const std::string& component : tree_.components) source += " " + component;
  if (Error error = dir_.write("etc/sources.list", source + "\n"); !error.empty()) {
    return {State::Failed, error};
  }
  // apt reads the indexes of the architectures that it is configured for.
  std::vector<std::string> configured;
  if (!architecture.empty()) {
    // The first setting is apt's native architecture, the second the list whose indexes it
    // fetches; naming the same one in both keeps the machine's own out. Update and downloads must
    // share them, or a download would look for indexes that the update did not fetch.
    configured = {"-o", "APT::Architecture=" + architecture, "-o",
                  "APT::Architectures=" + architecture};
  }
  std::vector<std::string> update = configured;
  // Without --error-on=any, apt-get update can exit with 0 after a failed fetch and only warn,
  // which verdictOf would take for Passed.
  update.insert(update.end(), {"update", "--error-on=any"});
  const std::string download_dir = dir_.file("download");
  Result<ChildRun> updated = apt(update, download_dir);
  if (!updated.ok()) return {State::Failed, updated.error()};
  if (const AptVerdict verdict = verdictOf(updated.value()); verdict != AptVerdict::Passed) {
    return failure(updated.value(), verdict);
  }
  for (const PublicPackage& package : packages) {
    std::vector<std::string> download = configured;
    download.push_back("download");
    // Gives "hello:arm64=1.0-1", or "docs=2.0-1" for a package of "all", which needs no qualifier.
    // The exact version makes apt report a package as missing when the tree still lists only an
    // older one.
    download.push_back(package.architecture == "all"
                           ? package.name + "=" + package.version
                           : package.name + ":" + package.architecture + "=" + package.version);
    Result<ChildRun> downloaded = apt(download, download_dir);
    if (!downloaded.ok()) return {State::Failed, downloaded.error()};
    const AptVerdict verdict = verdictOf(downloaded.value());
    // The error is the bare package here, without `prefix_`, as PublicTreeCheck describes for
    // NotListed.
    if (verdict == AptVerdict::MissingPackage) return {State::NotListed, shownPackage(package)};
    // A pool file that is not there is a broken chain, whatever the tree's Release says.
    if (verdict == AptVerdict::NoTree) return failure(downloaded.value(), AptVerdict::Broken);
    if (verdict != AptVerdict::Passed) return failure(downloaded.value(), verdict);
    // Relies on the directory having been empty before this download; a second entry would give
    // none.
    const std::optional<std::string> file = onlyFile(download_dir);
    // None when apt left no file or it cannot be read.
    const std::string sha256 = [&file]() -> std::string {
      if (!file) return {};
      const Result<PackageFile> opened = PackageFile::open(*file);
      if (!opened.ok()) return {};
      const Result<std::string> hashed = sha256Of(opened.value(), *file);
      return hashed.ok() ? hashed.value() : std::string();
    }();
    // Removed once hashed, whether or not the hash matches: the next download would otherwise
    // leave two entries and onlyFile could not tell which is new.
    if (file) ::unlink(file->c_str());
    // The hash is empty when there was no file to read, so that case ends here too and is shown as
    // "none".
    if (sha256 != package.sha256) {
      return {State::Broken, prefix_ + "apt downloads " + shownPackage(package) + " with SHA256 " +
                                 (sha256.empty() ? "none" : sha256) + ", the uploaded file has " +
                                 package.sha256};
    }
  }
  return {};
}

}  // namespace

std::string aptWordCause(std::string_view what, std::string_view text) {
  const auto plain = [](char c) {
    // The cast keeps a byte above 127 from arriving as a negative number where char is signed.
    return isAsciiAlnum(static_cast<unsigned char>(c)) ||
           std::string_view("+-.~:_/").find(c) != std::string_view::npos;
  };
  const auto odd = std::find_if_not(text.begin(), text.end(), plain);
  if (odd != text.end()) {
    // Shows the first odd byte alone: for "stable main" that is the blank at index 6.
    return "the " + std::string(what) + " " + shownQuoted(text) + " holds " +
           shownQuoted(std::string_view(&*odd, 1)) + ", which apt's source line cannot take";
  }
  // A test of its own, because "-" is allowed further on in a word, as in "1.0-1", and only
  // changes the meaning at the start.
  if (text.starts_with('-')) {
    return "the " + std::string(what) + " " + shownQuoted(text) +
           " begins with \"-\", which apt would take for an option";
  }
  return {};
}

std::string shownPackage(const PublicPackage& package) {
  return package.name + " " + package.version + " " + package.architecture;
}

PublicTreeCheck checkPublicTree(const PublicTree& tree, std::span<const PublicPackage> packages,
                                milliseconds bound) {
  const std::optional<std::string> apt_get = programOnPath("apt-get");
  if (!apt_get) {
    return {PublicTreeCheck::State::Failed, "cannot run apt-get: " + systemCause(ENOENT)};
  }
  Result<PrivateDirectory> dir = PrivateDirectory::make("apt");
  if (!dir.ok()) return {PublicTreeCheck::State::Failed, dir.error()};
  const std::string& path = dir.value().path();
  // Stricter than the test of the proxy: the path also stands in the source line's signed-by
  // option, where a blank or a tab would end it.
  if (path.find_first_of("\"\n\r \t") != std::string::npos) {
    return {PublicTreeCheck::State::Failed,
            "cannot hand apt the directory " + shownQuoted(path) + ": set TMPDIR to a plain path"};
  }
  // The clamp raises even a zero or negative `bound` to the shortest time and cuts a long one to
  // kAptTime. The move takes the directory out of `dir`, so `path` must not be read after it; the
  // temporary AptCheck then holds the directory until run returns.
  return AptCheck(tree, std::move(dir.value()), *apt_get,
                  std::clamp(bound, limits::kAptShortestTime, limits::kAptTime))
      .run(packages);
}

std::string aptVersion() {
  const std::optional<std::string> apt_get = programOnPath("apt-get");
  if (!apt_get) return "apt: no apt-get on PATH, PLUGIN_PUBLIC_URL cannot be checked";
  Result<ChildRun> run = runChild(*apt_get, {"--version"}, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, "/",
                                  {.wall = std::chrono::seconds(10),
                                   .address_space = limits::kAptAddressSpace,
                                   .kept_bytes = limits::kAptOutputBytes});
  // The exit code is compared with 0 only for a process that exited by itself; one that timed out
  // or was signalled counts as not running.
  if (!run.ok() || run.value().end != ChildRun::End::Exited || run.value().code != 0) {
    return "apt: " + *apt_get + " does not run, PLUGIN_PUBLIC_URL cannot be checked";
  }
  const std::string_view out = run.value().output;
  // Copied into a string, since `out` is a view into `run`, which ends here. Output without a line
  // end is returned whole.
  return std::string(out.substr(0, out.find('\n')));
}

}  // namespace debpublish
