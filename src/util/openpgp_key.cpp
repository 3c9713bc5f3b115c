#include "util/openpgp_key.h"

#include <cstdint>
#include <optional>

#include "util/base64.h"

namespace debpublish {
namespace {

constexpr std::string_view kBegin = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
constexpr std::string_view kEnd = "-----END PGP PUBLIC KEY BLOCK-----";
constexpr std::string_view kPrivateBegin = "-----BEGIN PGP PRIVATE KEY BLOCK-----";
constexpr unsigned kPublicKeyTag = 6;
constexpr unsigned kSecretKeyTag = 5;
constexpr unsigned kSecretSubkeyTag = 7;

// The tag of the OpenPGP packet that `bytes` start with, in the old or the new packet format
// (RFC 4880 section 4.2); none when they start with no packet.
std::optional<unsigned> firstPacketTag(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(bytes.front());
  if ((first & 0x80u) == 0) return std::nullopt;
  const bool new_format = (first & 0x40u) != 0;
  return new_format ? (first & 0x3Fu) : ((first >> 2) & 0x0Fu);
}

bool startsWithSecretKeyPacket(std::string_view bytes) {
  const std::optional<unsigned> tag = firstPacketTag(bytes);
  return tag == kSecretKeyTag || tag == kSecretSubkeyTag;
}

// The CRC-24 of RFC 4880 section 6.1.
std::uint32_t crc24(std::string_view data) {
  constexpr std::uint32_t kInit = 0xB704CEu;
  constexpr std::uint32_t kPoly = 0x1864CFBu;
  std::uint32_t crc = kInit;
  for (const char c : data) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if ((crc & 0x1000000u) != 0) crc ^= kPoly;
    }
  }
  return crc & 0xFFFFFFu;
}

// The next line of `text` from `pos` on, without its "\n" or "\r\n"; `pos` moves past it.
std::string_view nextLine(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Trailing blanks of a line, which some mailers add.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

}  // namespace

bool startsWithPublicKeyPacket(std::string_view bytes) {
  return firstPacketTag(bytes) == kPublicKeyTag;
}

Result<std::string> binaryPublicKey(std::string_view text) {
  if (startsWithPublicKeyPacket(text)) return std::string(text);
  if (startsWithSecretKeyPacket(text) || text.find(kPrivateBegin) != std::string_view::npos) {
    return Failure{std::string(kPrivateKeyCause)};
  }
  std::size_t pos = 0;
  bool begun = false;
  while (pos < text.size() && !begun) begun = trimmed(nextLine(text, pos)) == kBegin;
  if (!begun) return Failure{"holds no OpenPGP public key"};
  // Armour headers ("Version: ...", "Comment: ...") up to the blank line.
  while (pos < text.size() && !trimmed(nextLine(text, pos)).empty()) {
  }
  std::string encoded;
  std::optional<std::string> checksum;
  bool ended = false;
  while (pos < text.size() && !ended) {
    const std::string_view line = trimmed(nextLine(text, pos));
    if (line == kEnd) {
      ended = true;
    } else if (line.starts_with('=') && !checksum) {
      checksum = std::string(line.substr(1));
    } else if (!checksum) {
      encoded += line;
    } else if (!line.empty()) {
      return Failure{"has an armoured block that is no Base64"};
    }
  }
  if (!ended) return Failure{"has an armoured block without its END line"};
  const std::optional<std::string> data = base64Decoded(encoded);
  if (!data) return Failure{"has an armoured block that is no Base64"};
  if (checksum) {
    const std::optional<std::string> crc = base64Decoded(*checksum);
    if (!crc || crc->size() != 3) return Failure{"has an armoured block that is no Base64"};
    const std::uint32_t want =
        (static_cast<std::uint32_t>(static_cast<unsigned char>((*crc)[0])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>((*crc)[1])) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>((*crc)[2]));
    if (want != crc24(*data)) return Failure{"has an armoured block whose checksum does not match"};
  }
  if (startsWithSecretKeyPacket(*data)) return Failure{std::string(kPrivateKeyCause)};
  if (!startsWithPublicKeyPacket(*data)) {
    return Failure{"has an armoured block that holds no public key"};
  }
  return *data;
}

}  // namespace debpublish
