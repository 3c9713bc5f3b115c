// apt's memory when the check of PLUGIN_PUBLIC_URL reads a tree whose Packages index is 100 MB:
// plain, gzip and xz -9, each in a tree of its own, signed with a key made for it.
//
//   build-bench/packages_index_memory prepare DIR       # writes the three trees (a minute)
//   build-bench/packages_index_memory check DIR KIND    # KIND: plain, gz or xz
//   build-bench/packages_index_memory by-hand DIR KIND
//
// "check" runs checkPublicTree on the tree as a run does (apt-get update under the check's own
// configuration and bounds); "by-hand" runs `apt-get update` on the same tree with the machine's
// configuration and no bound, only its lists and state in a directory of their own, as a person
// would. Each prints the peak resident memory of the largest apt process (the children reaped
// while it ran), the peak of the bench process itself, and the time. The tree is served by
// `python3 -m http.server` on loopback, started after the figures' start and reaped after.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "requests/public_tree.h"
#include "util/child_process.h"

namespace {

namespace fs = std::filesystem;
using debpublish::ChildRun;
using debpublish::Result;

constexpr std::uint64_t kIndexBytes = 100'000'000;
const debpublish::ChildBounds kUnbounded{std::chrono::minutes(30), 0, 1 << 16};

double peakMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

bool ran(const Result<ChildRun>& run, const char* what) {
  if (run.ok() && run.value().end == ChildRun::End::Exited && run.value().code == 0) return true;
  std::fprintf(stderr, "%s failed: %s\n", what,
               run.ok() ? run.value().output.c_str() : run.error().c_str());
  return false;
}

std::string sha256sum(const fs::path& file) {
  const Result<ChildRun> run =
      debpublish::runChild("/usr/bin/sha256sum", {file.string()}, {}, "/", kUnbounded);
  return ran(run, "sha256sum") ? run.value().output.substr(0, 64) : std::string();
}

// Writes DIR/KIND/: dists/stable/InRelease and main/binary-amd64/Packages[.gz|.xz], and
// DIR/key.gpg, the key that signs them.
int prepare(const fs::path& dir) {
  fs::create_directories(dir / "gnupg");
  fs::permissions(dir / "gnupg", fs::perms::owner_all);
  const std::vector<std::string> gpg = {"--homedir", (dir / "gnupg").string(), "--batch",
                                        "--quiet"};
  const auto runGpg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), gpg.begin(), gpg.end());
    return debpublish::runChild("/usr/bin/gpg", args, {}, dir.string(), kUnbounded);
  };
  if (!ran(runGpg({"--passphrase", "", "--quick-generate-key", "bench <bench@repo.example.test>",
                   "ed25519", "sign", "never"}),
           "gpg") ||
      !ran(runGpg({"--output", (dir / "key.gpg").string(), "--export"}), "gpg")) {
    return 1;
  }
  const fs::path packages = dir / "Packages";
  {
    std::ofstream out(packages, std::ios::binary);
    for (std::uint64_t written = 0, i = 0; written < kIndexBytes; ++i) {
      const std::string stanza =
          "Package: filler" + std::to_string(i) +
          "\nVersion: 1.0-1\nArchitecture: amd64\nMaintainer: Bench <bench@repo.example.test>\n"
          "Filename: pool/main/f/filler/filler" +
          std::to_string(i) + "_1.0-1_amd64.deb\nSize: 1234\nSHA256: " + std::string(64, '0') +
          "\nDescription: a package that fills the index\n\n";
      out << stanza;
      written += stanza.size();
    }
  }
  const struct {
    const char* kind;
    const char* program;
    std::vector<std::string> args;
    const char* extension;
  } kinds[] = {
      {"plain", nullptr, {}, ""},
      {"gz", "/usr/bin/gzip", {"-9", "-k", "-f"}, ".gz"},
      {"xz", "/usr/bin/xz", {"-9", "-k", "-f", "-T6"}, ".xz"},
  };
  for (const auto& k : kinds) {
    const fs::path index = dir / k.kind / "dists/stable/main/binary-amd64";
    fs::create_directories(index);
    if (k.program != nullptr) {
      std::vector<std::string> args = k.args;
      args.push_back(packages.string());
      if (!ran(debpublish::runChild(k.program, args, {}, dir.string(), kUnbounded), k.program)) {
        return 1;
      }
      fs::rename(dir / (std::string("Packages") + k.extension),
                 index / (std::string("Packages") + k.extension));
    } else {
      fs::copy_file(packages, index / "Packages", fs::copy_options::overwrite_existing);
    }
    // Release lists the uncompressed index, as every archive's does; the tree holds one file.
    std::string release =
        "Suite: stable\nCodename: stable\nArchitectures: amd64\nComponents: main\n"
        "Date: Mon, 04 Jan 2027 00:00:00 UTC\nSHA256:\n " +
        sha256sum(packages) + " " + std::to_string(fs::file_size(packages)) +
        " main/binary-amd64/Packages\n";
    if (k.program != nullptr) {
      const fs::path compressed = index / (std::string("Packages") + k.extension);
      release += " " + sha256sum(compressed) + " " + std::to_string(fs::file_size(compressed)) +
                 " main/binary-amd64/Packages" + k.extension + "\n";
    }
    std::ofstream(dir / "Release", std::ios::binary) << release;
    if (!ran(runGpg({"--output", (dir / k.kind / "dists/stable/InRelease").string(), "--yes",
                     "--clearsign", (dir / "Release").string()}),
             "gpg")) {
      return 1;
    }
    std::printf(
        "%s: Packages%s of %ju bytes (%ju uncompressed)\n", k.kind, k.extension,
        static_cast<std::uintmax_t>(fs::file_size(index / (std::string("Packages") + k.extension))),
        static_cast<std::uintmax_t>(fs::file_size(packages)));
  }
  fs::remove(packages);
  return 0;
}

// A free port on loopback, as the kernel picks one.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

int measure(bool by_hand, const fs::path& dir, const std::string& kind) {
  const int port = freePort();
  const pid_t server = ::fork();
  if (server == 0) {
    const std::string port_text = std::to_string(port);
    const std::string root = (dir / kind).string();
    ::execl("/usr/bin/python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", "-d",
            root.c_str(), port_text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  const auto started = std::chrono::steady_clock::now();
  std::string outcome;
  if (by_hand) {
    Result<debpublish::PrivateDirectory> state = debpublish::PrivateDirectory::make("bench");
    if (!state.ok()) return 1;
    const debpublish::PrivateDirectory& s = state.value();
    for (const char* sub : {"lists", "lists/partial", "cache", "cache/archives",
                            "cache/archives/partial", "sources.list.d"}) {
      s.makeDirectory(sub);
    }
    s.write("status", "");
    s.write("sources.list",
            "deb [signed-by=" + (dir / "key.gpg").string() + "] " + url + " stable main\n");
    const Result<ChildRun> run = debpublish::runChild(
        "/usr/bin/apt-get",
        {"-q", "update", "-o", "Dir::Etc::sourcelist=" + s.file("sources.list"), "-o",
         "Dir::Etc::sourceparts=" + s.file("sources.list.d"), "-o",
         "Dir::State::lists=" + s.file("lists"), "-o", "Dir::State::status=" + s.file("status"),
         "-o", "Dir::Cache=" + s.file("cache"), "-o", "Debug::NoLocking=1"},
        {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"}, s.path(), kUnbounded);
    outcome = run.ok() ? "exit " + std::to_string(run.value().code) : run.error();
  } else {
    std::ifstream in(dir / "key.gpg", std::ios::binary);
    const std::string key{std::istreambuf_iterator<char>(in), {}};
    const debpublish::PublicTreeCheck check =
        debpublish::checkPublicTree({.url = url, .shown_url = url, .key = key, .distro = "stable"},
                                    {}, std::chrono::minutes(10));
    outcome = check.state == debpublish::PublicTreeCheck::State::Listed ? "passed" : check.error;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  // apt's processes are reaped; the server not yet.
  const double apt_peak = peakMiB(RUSAGE_CHILDREN);
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::printf(
      "%s %s: %s in %.1f s; peak resident memory of apt's largest process %.1f MiB, "
      "of the bench process %.1f MiB\n",
      by_hand ? "apt-get update by hand," : "the check,", kind.c_str(), outcome.c_str(),
      took.count(), apt_peak, peakMiB(RUSAGE_SELF));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "prepare") return prepare(args[1]);
  if (args.size() == 3 && (args[0] == "check" || args[0] == "by-hand")) {
    return measure(args[0] == "by-hand", args[1], args[2]);
  }
  std::fprintf(stderr,
               "usage: packages_index_memory prepare DIR | check DIR KIND | by-hand DIR KIND\n");
  return 2;
}
