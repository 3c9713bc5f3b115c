#pragma once

#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/repo_client.h"
#include "requests/package_index.h"
#include "util/error.h"

namespace debpublish {

// The published tree that apt clients read: the directory that holds dists/ and pool/, reached
// by a client of its own that sends it nothing secret (ClientConfig::anonymous).
struct PublicTree {
  std::string_view shown_url;  // the base URL as messages show it
  std::string_view key;        // the binary OpenPGP public key that signs the publication
  std::string_view distro;
};

// What the check of the public tree found.
struct PublicTreeCheck {
  enum class State {
    Listed,     // the chain holds and lists every package with its size and hash
    NotListed,  // the chain holds, but does not list a package (yet)
    Broken,     // a link of the chain does not hold: another publish may mend it
    WrongKey,   // the Release file is not signed by the key: no publish mends it
    Failed,     // a request failed
  };
  State state = State::Listed;
  // Listed: empty. NotListed: the first package missing, as shownPackage shows it. Otherwise the
  // error, "public tree at URL: " and the link that broke, or the request's error.
  std::string error{};
};

// Checks the tree as apt reads it, for `packages` in the architectures `architectures` (a
// package's own, "all" standing for each of Release's Architectures): dists/DISTRO/InRelease,
// or without one (404) Release and Release.gpg, verified with gpgv against the key
// (verifyClearSigned, verifyDetached); the Release text parsed with apt's tag-file reader, its
// Valid-Until, when present, later than `now`; for each architecture, in each of its
// Components, the first of COMPONENT/binary-ARCH/Packages, Packages.gz and Packages.xz that
// Release's SHA256 lists, fetched as it comes (PackagesReader), of the size and SHA-256 that
// Release gives; each package's stanza with the uploaded file's SHA256 and Size; and a HEAD of
// the pool file it names, of that size. The texts after "public tree at URL: ":
//   dists/stable/InRelease is not signed by the key in PLUGIN_SIGNING_KEY (gpgv: DETAIL)
//   dists/stable/InRelease has a bad signature (gpgv: DETAIL)
//   dists/stable/InRelease cannot be read as a Release file
//   dists/stable/InRelease expired on DATE (Valid-Until)
//   dists/stable/InRelease lists no Packages index of amd64
//   main/binary-amd64/Packages has 123 bytes, Release says 456
//   main/binary-amd64/Packages has SHA256 X, Release says Y
//   main/binary-amd64/Packages.gz: gzip: CAUSE
//   main/binary-amd64/Packages lists hello 1.0-1 amd64 with SHA256 X, the uploaded file has Y
//   main/binary-amd64/Packages lists hello 1.0-1 amd64 with Size X, the uploaded file has Y
//   pool/main/h/hello/hello_1.0-1_amd64.deb has 123 bytes, Packages says 456
// (In a tree without InRelease, Release.gpg names the signature and Release the file.)
PublicTreeCheck checkPublicTree(RepoClient& client, const PublicTree& tree,
                                std::span<const PublicPackage> packages,
                                std::span<const std::string> architectures, std::time_t now);

}  // namespace debpublish
