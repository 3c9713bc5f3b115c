#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace standin {

// How the published tree is broken on request (--break-public KIND), each as a real server, a
// CDN or a hostile peer may break it.
enum class TreeBreak {
  None,
  TextBeforeSignedBlock,  // a line before InRelease's cleartext-signed block
  TextAfterSignature,     // a line after its signature
  InlineSigned,           // InRelease signed inline (gpg --sign -a), not cleartext-signed
  Sha1Signature,          // the signatures made with SHA1 alone
  StaleGzip,              // Packages.gz of the tree before the publish, Release of this one
  StaleXz,                // the same for Packages.xz
  WrongSha512,            // Release's SHA512 of each index wrong, its SHA256 right
  WrongMd5InStanza,       // each package's MD5sum in Packages wrong
  ExpiredKey,             // signed by a key that has expired
  RevokedKey,             // signed by a key that the public key's holder has revoked
  OtherKey,               // signed by another key than the one it shows
  UnreadableValidUntil,   // Release's Valid-Until no date
  PastValidUntil,         // Release's Valid-Until passed
  EndlessIndex,           // each Packages sent without end, valid stanzas in chunks
  DrippingInRelease,      // InRelease sent at 2 bytes a second
  XzBomb,                 // a Packages.xz of 8 GiB of blank lines
  LargeXzDictionary,      // a Packages.xz whose header asks for a 4 GiB dictionary, alone there
  NoTree,                 // nothing under dists/
};

struct TreeBreakName {
  TreeBreak kind;
  std::string_view name;
};
inline constexpr std::array<TreeBreakName, 18> kTreeBreaks = {{
    {TreeBreak::TextBeforeSignedBlock, "text-before"},
    {TreeBreak::TextAfterSignature, "text-after"},
    {TreeBreak::InlineSigned, "inline-signed"},
    {TreeBreak::Sha1Signature, "sha1-signature"},
    {TreeBreak::StaleGzip, "stale-gz"},
    {TreeBreak::StaleXz, "stale-xz"},
    {TreeBreak::WrongSha512, "wrong-sha512"},
    {TreeBreak::WrongMd5InStanza, "wrong-md5sum"},
    {TreeBreak::ExpiredKey, "expired-key"},
    {TreeBreak::RevokedKey, "revoked-key"},
    {TreeBreak::OtherKey, "other-key"},
    {TreeBreak::UnreadableValidUntil, "unreadable-valid-until"},
    {TreeBreak::PastValidUntil, "past-valid-until"},
    {TreeBreak::EndlessIndex, "endless-index"},
    {TreeBreak::DrippingInRelease, "dripping-inrelease"},
    {TreeBreak::XzBomb, "xz-bomb"},
    {TreeBreak::LargeXzDictionary, "large-xz-dictionary"},
    {TreeBreak::NoTree, "no-tree"},
}};

// The kind that `name` names; none for a name of no kind.
inline std::optional<TreeBreak> treeBreakNamed(std::string_view name) {
  for (const TreeBreakName& entry : kTreeBreaks) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

}  // namespace standin
