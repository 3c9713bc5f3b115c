#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// Whether `bytes` start as binary OpenPGP data that holds a public key: the tag of a public-key
// packet (6) in the old or the new packet format (RFC 4880 section 4.2).
bool startsWithPublicKeyPacket(std::string_view bytes);

// The cause that binaryPublicKey gives for a private key.
inline constexpr std::string_view kPrivateKeyCause = "holds a private key";

// The binary form of an OpenPGP public key, as apt's signed-by takes it: binary data as it is, or
// an ASCII armoured block (RFC 4880 section 6.2) decoded: "-----BEGIN PGP PUBLIC KEY BLOCK-----",
// armour header lines up to a blank line, Base64 lines, an optional checksum line ("=" and the
// CRC-24 of the data in Base64, which must match), "-----END PGP PUBLIC KEY BLOCK-----". Text
// before the block and after it is passed over; line ends may be "\r\n". Fails with a cause: "holds
// no OpenPGP public key", "has an armoured block without its END line", "has an armoured block that
// is no Base64", "has an armoured block whose checksum does not match", or "has an armoured block
// that holds no public key" when the decoded data does not start with one; and kPrivateKeyCause for
// binary data or decoded data that starts with a secret-key packet (tag 5 or 7), or a text that
// holds an armoured private key block.
Result<std::string> binaryPublicKey(std::string_view text);

}  // namespace debpublish
