#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// What gpgv, the verifier apt runs, said of a signature, judged from its --status-fd lines as
// apt judges them.
struct SignatureVerdict {
  enum class Kind {
    Good,       // GOODSIG and VALIDSIG, and no BADSIG or ERRSIG: the key made the signature
    Bad,        // BADSIG: the key's signature, over other bytes than these
    NotTheKey,  // any other outcome: no signature, or one of a key that the keyring lacks
  };
  Kind kind = Kind::NotTheKey;
  // gpgv's last line on standard error without its "gpgv: ", such as "Can't check signature: No
  // public key"; empty when it wrote none.
  std::string detail{};
  // Good, for a clear-signed message: the text that the signature covers, as gpgv wrote it out.
  std::string signed_text{};
};

// The verdict on a signature from gpgv's --status-fd lines ("[GNUPG:] GOODSIG ...") and whether
// it exited with 0: Good only with both GOODSIG and VALIDSIG, no BADSIG or ERRSIG, and an exit of
// 0; Bad with BADSIG; NotTheKey otherwise.
SignatureVerdict::Kind verdictOf(std::string_view status_lines, bool exited_zero);

// Runs gpgv (found on PATH; spawned with its arguments, no shell) with `key`, a binary OpenPGP
// public key (binaryPublicKey), as its only keyring, in a temporary directory of its own (mode
// 0700, removed when gpgv has ended), which also holds the files gpgv reads and writes:
// verifies the clear-signed `message` (an InRelease file), or `data` against the detached
// `signature` (Release and Release.gpg). Fails, with a cause, only when gpgv cannot be run: "cannot
// run gpgv: no such file or directory", or when the directory or its files cannot be made.
Result<SignatureVerdict> verifyClearSigned(std::string_view key, std::string_view message);
Result<SignatureVerdict> verifyDetached(std::string_view key, std::string_view data,
                                        std::string_view signature);

}  // namespace debpublish
