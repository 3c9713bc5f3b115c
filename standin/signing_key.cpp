#include "signing_key.h"

#include <fstream>
#include <iterator>

#include "program.h"

namespace standin {
namespace fs = std::filesystem;

namespace {

// The user ID of the key: a name that no real archive carries.
constexpr const char* kUserId = "deb-publish-standin <standin@repo.example.test>";
// The other key of TreeBreak::OtherKey, which signs in place of the one written.
constexpr const char* kOtherUserId = "deb-publish-other <other@repo.example.test>";
// When the expired key is made and signs, and when it expired.
constexpr const char* kMadeAt = "20200101T000000";
constexpr const char* kSignedAt = "20200201T000000";
constexpr const char* kExpiredOn = "2020-06-01";

// The last line that gpg wrote to its standard error, or, when it wrote none, that it could not
// run (the status 127 of a program that was not found) or its exit status.
std::string reasonOf(const ProgramRun& run) {
  std::string err = run.err;
  while (err.ends_with('\n')) err.pop_back();
  if (!err.empty()) return err.substr(err.rfind('\n') + 1);
  if (run.exit_status < 0 || run.exit_status == 127) return "cannot run gpg (is it installed?)";
  return "exit status " + std::to_string(run.exit_status);
}

// Writes `bytes` to `path`; the reason when it failed.
std::string writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file.flush() ? std::string() : "cannot write " + path.string();
}

}  // namespace

SigningKey::SigningKey(fs::path home, const fs::path& armoured, const fs::path& binary,
                       TreeBreak broken)
    : home_(std::move(home)), broken_(broken) {
  std::error_code error;
  fs::remove_all(home_, error);
  // gpg warns of a key directory that others may read.
  fs::create_directories(home_, error);
  if (!error) fs::permissions(home_, fs::perms::owner_all, error);
  if (error) {
    error_ = "cannot create " + home_.string() + ": " + error.message();
    return;
  }
  // No passphrase: the stand-in signs unattended, and the key is thrown away when it stops.
  std::vector<std::string> make = {
      "--passphrase", "", "--quick-generate-key", kUserId, "ed25519", "sign", "never"};
  if (broken_ == TreeBreak::ExpiredKey) {
    make.back() = kExpiredOn;
    make.insert(make.begin(), {"--faked-system-time", kMadeAt});
  }
  if (const Output made = gpg(make); !made.error.empty()) {
    error_ = "cannot make a signing key: " + made.error;
    return;
  }
  if (broken_ == TreeBreak::OtherKey) {
    if (const Output made = gpg(
            {"--passphrase", "", "--quick-generate-key", kOtherUserId, "ed25519", "sign", "never"});
        !made.error.empty()) {
      error_ = "cannot make a signing key: " + made.error;
      return;
    }
  }
  // The public half that readers are given: with its revocation, made in a key directory of its
  // own so that this one still signs.
  fs::path exported_from = home_;
  if (broken_ == TreeBreak::RevokedKey) {
    exported_from = home_ / "revoked";
    fs::create_directories(exported_from, error);
    if (!error) fs::permissions(exported_from, fs::perms::owner_all, error);
    std::string revocation;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(home_ / "openpgp-revocs.d", error)) {
      std::ifstream in(entry.path(), std::ios::binary);
      revocation.assign(std::istreambuf_iterator<char>(in), {});
    }
    // gpg writes the certificate with a ":" before its first line, against an import by mistake.
    if (const std::size_t colon = revocation.find(":-----BEGIN"); colon != std::string::npos) {
      revocation.erase(colon, 1);
    }
    const Output key = gpg({"--armor", "--export", kUserId});
    if (const Output imported = gpgIn(exported_from, {"--import"}, key.text + revocation);
        error || revocation.empty() || !imported.error.empty()) {
      error_ = "cannot revoke the signing key: " + imported.error;
      return;
    }
  }
  for (const auto& [path, armour] : {std::pair{armoured, true}, std::pair{binary, false}}) {
    std::vector<std::string> args = {"--export", kUserId};
    if (armour) args.insert(args.begin(), "--armor");
    const Output exported = gpgIn(exported_from, args);
    error_ = !exported.error.empty() ? "cannot export the signing key: " + exported.error
             : exported.text.empty() ? "cannot export the signing key: gpg wrote nothing"
                                     : writeFile(path, exported.text);
    if (!error_.empty()) return;
  }
}

SigningKey::~SigningKey() {
  runProgram({"gpgconf", "--homedir", home_.string(), "--kill", "gpg-agent"});
}

std::vector<std::string> SigningKey::signing() const {
  std::vector<std::string> args = {"--digest-algo",
                                   broken_ == TreeBreak::Sha1Signature ? "SHA1" : "SHA256"};
  if (broken_ == TreeBreak::ExpiredKey) args.insert(args.end(), {"--faked-system-time", kSignedAt});
  if (broken_ == TreeBreak::OtherKey) args.insert(args.end(), {"--local-user", kOtherUserId});
  return args;
}

SigningKey::Output SigningKey::clearSigned(std::string_view data) const {
  std::vector<std::string> args = signing();
  args.push_back("--clearsign");
  return gpg(args, data);
}

SigningKey::Output SigningKey::detached(std::string_view data) const {
  std::vector<std::string> args = signing();
  args.insert(args.end(), {"--armor", "--detach-sign"});
  return gpg(args, data);
}

SigningKey::Output SigningKey::inlineSigned(std::string_view data) const {
  std::vector<std::string> args = signing();
  args.insert(args.end(), {"--armor", "--sign"});
  return gpg(args, data);
}

SigningKey::Output SigningKey::gpg(std::vector<std::string> args, std::string_view input) const {
  return gpgIn(home_, std::move(args), input);
}

SigningKey::Output SigningKey::gpgIn(const fs::path& home, std::vector<std::string> args,
                                     std::string_view input) {
  std::vector<std::string> argv = {"gpg",     "--homedir", home.string(),
                                   "--batch", "--no-tty",  "--quiet"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run = runProgram(std::move(argv), input);
  if (run.exit_status != 0) return {.text = {}, .error = reasonOf(run)};
  return {.text = std::move(run.out), .error = {}};
}

}  // namespace standin
