#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// The stand-in's OpenPGP key for signing its publication: an Ed25519 key that gpg makes at start
// in a key directory of the stand-in's own, as a real server keeps its signing key.
class SigningKey {
 public:
  // Makes a fresh key in the directory `home` (removed first, with what it held) and writes its
  // public half to `armoured` (ASCII armour) and to `binary` (OpenPGP packets, as gpgv reads a
  // keyring); error() tells why when one of these failed.
  SigningKey(std::filesystem::path home, const std::filesystem::path& armoured,
             const std::filesystem::path& binary);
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

 private:
  // Runs gpg on the key directory with `args`, `input` on its standard input.
  Output gpg(std::vector<std::string> args, std::string_view input = {}) const;

  const std::filesystem::path home_;
  std::string error_;
};

}  // namespace standin
