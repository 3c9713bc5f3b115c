#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The check of the published tree that apt clients read, judged by apt itself: apt-get run on
// the tree under a configuration of its own.
namespace debpublish {

// One package as the public tree should list it: its control fields and the uploaded file's
// size and SHA-256.
struct PublicPackage {
  std::string name;
  std::string version;  // with its epoch, "1:1.0-1", when it has one
  std::string architecture;
  std::string sha256;  // lower-case hex
  std::uint64_t size = 0;
};

// "hello 1.0-1 amd64": the package as messages show it.
std::string shownPackage(const PublicPackage& package);

// Why `text`, the `what` of a package or of the publication ("architecture", "distribution",
// ...), cannot go into apt's source line or onto its command line, where a blank, a bracket or
// a leading "-" would change what apt is told: `the distribution "stable main" holds " ", which
// apt's source line cannot take` or `... begins with "-", ...`. Empty when it is a word of
// letters, digits and + - . ~ : _ / alone that does not begin with "-".
std::string aptWordCause(std::string_view what, std::string_view text);

// The published tree: the directory that holds dists/ and pool/, and how apt reaches it.
struct PublicTree {
  std::string_view url;        // the base URL as apt's source names it
  std::string_view shown_url;  // the base URL as messages show it
  std::string_view key;        // the binary OpenPGP public key that signs the publication
  std::string_view distro;
  std::vector<std::string> components{};  // of the publication; "main" when empty
  // The proxy of apt's requests (http and https), as the run's client chooses it; empty for
  // none: apt then takes none from its environment either.
  std::string proxy{};
  std::string ca_file{};  // SSL_CERT_FILE, empty for apt's own
  std::string ca_dir{};   // SSL_CERT_DIR, empty for apt's own
};

// What the check of the public tree found.
struct PublicTreeCheck {
  enum class State {
    Listed,     // apt takes the tree and downloads every package, of the uploaded bytes
    NotListed,  // apt takes the tree, but does not find a package (yet)
    Broken,     // apt finds the tree's chain of hashes broken: another publish may mend it
    Failed,     // anything else: no look again and no publish mends it
  };
  State state = State::Listed;
  // Listed: empty. NotListed: the first package missing, as shownPackage shows it. Otherwise
  // the error, "public tree at URL: " and what failed.
  std::string error{};
};

// Checks the tree with apt-get (found on PATH), each of its processes bounded by `bound` (at
// most limits::kAptTime) and limits::kAptAddressSpace, in a private temporary directory that
// holds apt's whole configuration and state and goes afterwards: nothing of the machine's apt
// configuration or state is read or changed, and no credentials are handed to apt. For each
// architecture of `packages` but "all" (the machine's own when they are all "all"), apt is
// configured for it alone, with the source "deb [signed-by=KEY arch=ARCH] URL DISTRO
// COMPONENTS": `apt-get update --error-on=any`, then for each package of that architecture or
// "all" `apt-get download NAME:ARCH=VERSION` (NAME=VERSION for "all"), whose bytes must have the
// package's SHA-256. With no package, the update alone. The texts
// after "public tree at URL: ", LINE apt's first E: or W: line as shownQuoted shows it:
//   the tree is not signed by the key in PLUGIN_SIGNING_KEY: check PLUGIN_SIGNING_KEY; apt: LINE
//   apt refuses the tree's signature: check the server's signing key; apt: LINE
//   apt finds no tree there: check PLUGIN_PUBLIC_URL; apt: LINE
//   apt met its memory bound of 2 GiB; apt: LINE
//   apt did not finish within 10 s
//   apt downloads hello 1.0-1 amd64 with SHA256 X, the uploaded file has Y
//   LINE (a broken chain of hashes, State::Broken, and any other failure)
// Fails with "cannot run apt-get: CAUSE" when apt-get cannot be started, and with "public tree
// at URL: " and aptWordCause before any apt process for a word that apt cannot be handed.
PublicTreeCheck checkPublicTree(const PublicTree& tree, std::span<const PublicPackage> packages,
                                std::chrono::milliseconds bound);

// The version of the apt that checks public trees, as `apt-get --version` names it in its first
// line ("apt 2.6.1 (amd64)"); "apt: no apt-get on PATH, PLUGIN_PUBLIC_URL cannot be checked"
// when PATH has none, "apt: PATH does not run, PLUGIN_PUBLIC_URL cannot be checked" when it fails.
std::string aptVersion();

}  // namespace debpublish
