#include "options.h"

#include <charconv>
#include <string_view>

namespace standin {
namespace {

// The longest --publish-time: ten minutes, far beyond any test's need.
constexpr long kLongestPublish = 600'000;
// The longest --public-lag: an hour, longer than a CDN keeps an index.
constexpr long kLongestLag = 3600;

// The whole of `text` as a decimal number in [low, high], or none.
std::optional<long> number(std::string_view text, long low, long high) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Reads "N:STATUS" into `fail`; false when it is no such pair.
bool addFailure(std::string_view text, std::map<long, int>& fail) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto index = number(text.substr(0, colon), 1, 1L << 30);
  const auto status = number(text.substr(colon + 1), 100, 599);
  if (!index || !status) return false;
  fail[*index] = static_cast<int>(*status);
  return true;
}

// The prefix that a publication listing shows for the folder of a publish path, where "__"
// stands for "_" and any other "_" for "/"; the empty folder is ".".
std::string prefixOfPathFolder(const std::string& folder) {
  std::string prefix;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const bool escaped_underscore = folder.compare(i, 2, "__") == 0;
    prefix += folder[i] != '_' ? folder[i] : escaped_underscore ? '_' : '/';
    if (escaped_underscore) ++i;
  }
  return prefix.empty() ? "." : prefix;
}

// A prefix as a publish path writes it: "/" as "_", "_" as "__"; no prefix as ".".
std::string pathFolderOfPrefix(const std::string& prefix) {
  if (prefix.empty() || prefix == ".") return ".";
  std::string folder;
  for (const char c : prefix) folder += c == '_' ? "__" : c == '/' ? "_" : std::string(1, c);
  return folder;
}

}  // namespace

std::string listedStorage(const Options& options) {
  if (options.storage.empty()) return "s3:" + options.repo;
  return options.storage == "local" ? "" : options.storage;
}

std::string listedPrefix(const Options& options) {
  if (options.storage.empty()) return prefixOfPathFolder(options.folder);
  return options.folder.empty() ? "." : options.folder;
}

std::string publishPathName(const Options& options) {
  if (options.storage.empty()) {
    return "s3:" + options.repo + ":" + options.folder + "/" + options.distro;
  }
  const std::string folder = pathFolderOfPrefix(options.folder);
  if (options.storage == "local") {
    return (folder == "." ? ":." : folder) + "/" + options.distro;
  }
  return options.storage + ":" + folder + "/" + options.distro;
}

ParsedOptions parseOptions(std::span<const char* const> args) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg == "--lose-added") {
      options.lose_added = std::nullopt;
      continue;
    }
    if (arg == "--busy-publish-fails") {
      options.busy_publish_fails = true;
      continue;
    }
    if (arg == "--break-public") {
      options.break_public = true;
      continue;
    }
    if (arg == "--tasks-busy") {
      options.tasks_busy = true;
      continue;
    }
    if (arg.starts_with("--lose-added=")) {
      options.lose_added = number(arg.substr(arg.find('=') + 1), 0, 1L << 30);
      if (!options.lose_added) {
        parsed.error = "--lose-added=N needs a count, not \"" + std::string(arg) + "\"";
        return parsed;
      }
      continue;
    }
    const bool known = arg == "--port" || arg == "--dir" || arg == "--repo" || arg == "--folder" ||
                       arg == "--distro" || arg == "--storage" || arg == "--user" ||
                       arg == "--password" || arg == "--passphrase" || arg == "--fail" ||
                       arg == "--publish-time" || arg == "--public-port" || arg == "--public-lag" ||
                       arg == "--proxy-timeout" || arg == "--restart-after";
    if (!known) {
      parsed.error = "unknown option \"" + std::string(arg) + "\"";
      return parsed;
    }
    if (at + 1 == args.size()) {
      parsed.error = std::string(arg) + " needs a value";
      return parsed;
    }
    const std::string value = args[++at];
    if (arg == "--port" || arg == "--public-port") {
      const auto port = number(value, 0, 65535);
      if (!port) {
        parsed.error = std::string(arg) + " needs a number from 0 to 65535, not \"" + value + "\"";
        return parsed;
      }
      (arg == "--port" ? options.port : options.public_port) = static_cast<uint16_t>(*port);
    } else if (arg == "--public-lag") {
      const auto seconds = number(value, 0, kLongestLag);
      if (!seconds) {
        parsed.error = "--public-lag needs seconds from 0 to " + std::to_string(kLongestLag) +
                       ", not \"" + value + "\"";
        return parsed;
      }
      options.public_lag = std::chrono::seconds(*seconds);
    } else if (arg == "--fail") {
      if (!addFailure(value, options.fail)) {
        parsed.error =
            "--fail needs N:STATUS (N from 1, STATUS from 100 to 599), not \"" + value + "\"";
        return parsed;
      }
    } else if (arg == "--publish-time") {
      const auto ms = number(value, 0, kLongestPublish);
      if (!ms) {
        parsed.error = "--publish-time needs milliseconds from 0 to " +
                       std::to_string(kLongestPublish) + ", not \"" + value + "\"";
        return parsed;
      }
      options.publish_time = std::chrono::milliseconds(*ms);
    } else if (arg == "--proxy-timeout") {
      const auto seconds = number(value, 1, kLongestPublish / 1000);
      if (!seconds) {
        parsed.error = "--proxy-timeout needs seconds from 1 to " +
                       std::to_string(kLongestPublish / 1000) + ", not \"" + value + "\"";
        return parsed;
      }
      options.proxy_timeout = std::chrono::seconds(*seconds);
    } else if (arg == "--restart-after") {
      options.restart_after = number(value, 1, 1L << 30);
      if (!options.restart_after) {
        parsed.error = "--restart-after needs a count from 1, not \"" + value + "\"";
        return parsed;
      }
    } else if (arg == "--dir") {
      options.dir = value;
    } else if (arg == "--repo") {
      options.repo = value;
    } else if (arg == "--folder") {
      options.folder = value;
    } else if (arg == "--distro") {
      options.distro = value;
    } else if (arg == "--storage") {
      options.storage = value;
    } else if (arg == "--user") {
      options.user = value;
    } else if (arg == "--password") {
      options.password = value;
    } else {
      options.passphrase = value;
    }
  }
  if (options.dir.empty() && !options.help) parsed.error = "--dir DIR is needed";
  return parsed;
}

std::string usage() {
  return R"(Usage: deb-publish-standin --dir DIR [OPTION]...

A stand-in for a Debian package repository server, for trying deb-publish: it listens on
https://localhost:PORT (HTTP/2 and HTTP/1.1), writes a throwaway CA to DIR/ca.pem (point
SSL_CERT_FILE at it), keeps uploads under DIR/upload/ and added packages under DIR/pool/,
publishes a tree that apt reads to DIR/public/FOLDER/ (dists/DISTRO/ with Packages, Packages.gz,
Release, InRelease and Release.gpg, signed with an OpenPGP key that gpg makes at start, whose
public half is DIR/signing-key.asc and DIR/signing-key.gpg; pool/main/ with the packages),
serves that tree on http://127.0.0.1:PUBLIC-PORT/FOLDER, and prints one line per request.
Ctrl-C or SIGTERM stops it.

It answers
  POST /api/files/DIR                       stores the multipart file parts
  POST /api/repos/REPO/file/DIR             adds the packages of an upload directory; a
                                            package of a version it holds with other bytes
                                            fails, unless ?forceReplace=1 replaces it
  PUT  /api/publish/s3:REPO:FOLDER/DISTRO   updates the publication (or the publish path
                                            of the --storage publication)
  GET  /api/repos/REPO/packages?q=NAME_VERSION_ARCH
                                            the key of an added package, or []
  GET  /api/repos/REPO                      the repository
  GET  /api/publish                         the list of its one publication
  GET  /api/tasks, GET /api/tasks/ID, GET /api/tasks/ID/return_value,
  GET  /api/tasks/ID/output, DELETE /api/tasks/ID
                                            the tasks that an add or a publish with
                                            ?_async=true starts (202 at once); they run one
                                            after another

Options
  --dir DIR            where the certificates, uploads and packages go (needed)
  --port PORT          the port to listen on; 0 (the default) picks a free one
  --repo NAME          the local repository it knows (default main)
  --folder NAME        the publication's folder (default debian)
  --distro NAME        the publication's distribution (default stable)
  --storage NAME       the publication's storage: local (the server's own) or its name,
                       e.g. filesystem:site; --folder is then its prefix (a/b), which the
                       publish path writes as a_b (and an empty one as .); without it the
                       storage is s3:REPO and the folder goes into the path as it is
  --user NAME, --password TEXT
                       the Basic credentials every request must carry (401 otherwise);
                       without either, any credentials are taken
  --passphrase TEXT    the signing passphrase the publish must carry (500 otherwise);
                       without it, any passphrase is taken
  --lose-added         answer every add as added but forget the package, as a real server
                       does when concurrent adds overwrite each other
  --lose-added=N       the same for the first N adds that add a package, then keep them
  --fail N:STATUS      answer the N-th request (from 1) with STATUS and do nothing else;
                       may be given several times
  --publish-time MS    a publish takes MS milliseconds, a third each for writing Packages,
                       Release and its signatures (default 0)
  --busy-publish-fails a publish that finds another one in progress when a step ends fails
                       there with 500, leaving what it wrote so far, as a real server does
                       while it renames and signs files; without it publishes wait in turn
  --public-port PORT   the port of the published tree over plain HTTP (GET and HEAD); 0 (the
                       default) picks a free one
  --public-lag S       from the start of each publish until S seconds after it, the tree
                       over HTTP shows dists/ as it was before, as a CDN does (default 0)
  --break-public       each publish writes Packages and Packages.gz other than those whose
                       sizes and hashes Release names
  --tasks-busy         refuse a task asked for while another one waits or runs with 409
                       {"error":"Needed resources are used by other tasks."}, doing
                       nothing, as a 1.5 server does; without it tasks wait in turn
  --proxy-timeout S    answer 504 to an add or a publish without ?_async=true that takes
                       longer than S seconds, after S seconds, while its work goes on, as
                       a proxy in front of a slow server does
  --restart-after N    after N requests go away as a crashed server does: the next
                       request does its work but is not answered, the listening socket
                       and every connection are closed, and a second later it listens on
                       the same port again, holding what it held
  --help               print this text
)";
}

}  // namespace standin
