#include "options.h"

#include <charconv>
#include <string_view>

namespace standin {
namespace {

// The longest --publish-time: ten minutes, far beyond any test's need.
constexpr long kLongestPublish = 600'000;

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

}  // namespace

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
    if (arg.starts_with("--lose-added=")) {
      options.lose_added = number(arg.substr(arg.find('=') + 1), 0, 1L << 30);
      if (!options.lose_added) {
        parsed.error = "--lose-added=N needs a count, not \"" + std::string(arg) + "\"";
        return parsed;
      }
      continue;
    }
    const bool known = arg == "--port" || arg == "--dir" || arg == "--repo" || arg == "--folder" ||
                       arg == "--distro" || arg == "--user" || arg == "--password" ||
                       arg == "--passphrase" || arg == "--fail" || arg == "--publish-time";
    if (!known) {
      parsed.error = "unknown option \"" + std::string(arg) + "\"";
      return parsed;
    }
    if (at + 1 == args.size()) {
      parsed.error = std::string(arg) + " needs a value";
      return parsed;
    }
    const std::string value = args[++at];
    if (arg == "--port") {
      const auto port = number(value, 0, 65535);
      if (!port) {
        parsed.error = "--port needs a number from 0 to 65535, not \"" + value + "\"";
        return parsed;
      }
      options.port = static_cast<uint16_t>(*port);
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
    } else if (arg == "--dir") {
      options.dir = value;
    } else if (arg == "--repo") {
      options.repo = value;
    } else if (arg == "--folder") {
      options.folder = value;
    } else if (arg == "--distro") {
      options.distro = value;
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
publishes to DIR/public/FOLDER/dists/DISTRO/ (Packages, Release and Release.sig, signed with the
Ed25519 key in DIR/signing-key.pem), and prints one line per request. Ctrl-C or SIGTERM stops it.

It answers
  POST /api/files/DIR                       stores the multipart file parts
  POST /api/repos/REPO/file/DIR             adds the packages of an upload directory
  PUT  /api/publish/s3:REPO:FOLDER/DISTRO   updates the publication
  GET  /api/repos/REPO/packages?q=NAME_VERSION_ARCH
                                            the key of an added package, or []
  GET  /api/repos/REPO                      the repository
  GET  /api/publish                         the list of its one publication

Options
  --dir DIR            where the certificates, uploads and packages go (needed)
  --port PORT          the port to listen on; 0 (the default) picks a free one
  --repo NAME          the local repository it knows (default main)
  --folder NAME        the publication's folder (default debian)
  --distro NAME        the publication's distribution (default stable)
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
                       Release and its signature (default 0)
  --busy-publish-fails a publish that finds another one in progress when a step ends fails
                       there with 500, leaving what it wrote so far, as a real server does
                       while it renames and signs files; without it publishes wait in turn
  --help               print this text
)";
}

}  // namespace standin
