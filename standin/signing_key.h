#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tree_break.h"

namespace standin {

// The stand-in's OpenPGP key for signing its publication: an Ed25519 key that gpg makes at start
// in a key directory of the stand-in's own, as a real server keeps its signing key.
class SigningKey {
 public:
  // Makes a fresh key in the directory `home` (removed first, with what it held) and writes its
  // public half to `armoured` (ASCII armour) and to `binary` (OpenPGP packets, as apt's
  // signed-by reads them); error() tells why when one of these failed. `broken` makes it sign as
  // that kind says: with an expired key (made and used at a faked time in 2020), a key whose
  // written public half carries its revocation, another key than the one written, SHA1 alone.
  SigningKey(std::filesystem::path home, const std::filesystem::path& armoured,
             const std::filesystem::path& binary, TreeBreak broken = TreeBreak::None);
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  // Ends the gpg-agent that gpg started for the key directory.
  ~SigningKey();

  const std::string& error() const { return error_; }

  // What gpg wrote: the signed text or the signature.
  struct Output {
    std::string text;
    std::string error;  // why gpg failed; empty when it did its job
  };
  // `data` with its signature around it, as InRelease holds it (a cleartext signature).
  Output clearSigned(std::string_view data) const;
  // The signature of `data` alone, ASCII-armoured, as Release.gpg holds it.
  Output detached(std::string_view data) const;
  // `data` signed inline and ASCII-armoured (gpg --sign --armor), which apt does not take.
  Output inlineSigned(std::string_view data) const;

 private:
  // Runs gpg on the key directory with `args`, `input` on its standard input.
  Output gpg(std::vector<std::string> args, std::string_view input = {}) const;
  // Runs gpg with `args` on the key directory `home`.
  static Output gpgIn(const std::filesystem::path& home, std::vector<std::string> args,
                      std::string_view input = {});
  // The arguments that sign as `broken_` says, before the kind of signature.
  std::vector<std::string> signing() const;

  const std::filesystem::path home_;
  const TreeBreak broken_;
  std::string error_;
};

}  // namespace standin
