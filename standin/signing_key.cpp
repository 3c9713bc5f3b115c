#include "signing_key.h"

#include <fstream>

#include "program.h"

namespace standin {
namespace fs = std::filesystem;

namespace {

// The user ID of the key: a name that no real archive carries.
constexpr const char* kUserId = "deb-publish-standin <standin@repo.example.test>";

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

SigningKey::SigningKey(fs::path home, const fs::path& armoured, const fs::path& binary)
    : home_(std::move(home)) {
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
  if (const Output made =
          gpg({"--passphrase", "", "--quick-generate-key", kUserId, "ed25519", "sign", "never"});
      !made.error.empty()) {
    error_ = "cannot make a signing key: " + made.error;
    return;
  }
  for (const auto& [path, armour] : {std::pair{armoured, true}, std::pair{binary, false}}) {
    std::vector<std::string> args = {"--export"};
    if (armour) args.insert(args.begin(), "--armor");
    const Output exported = gpg(args);
    error_ = !exported.error.empty() ? "cannot export the signing key: " + exported.error
             : exported.text.empty() ? "cannot export the signing key: gpg wrote nothing"
                                     : writeFile(path, exported.text);
    if (!error_.empty()) return;
  }
}

SigningKey::~SigningKey() {
  runProgram({"gpgconf", "--homedir", home_.string(), "--kill", "gpg-agent"});
}

SigningKey::Output SigningKey::clearSigned(std::string_view data) const {
  return gpg({"--digest-algo", "SHA256", "--clearsign"}, data);
}

SigningKey::Output SigningKey::detached(std::string_view data) const {
  return gpg({"--digest-algo", "SHA256", "--armor", "--detach-sign"}, data);
}

SigningKey::Output SigningKey::gpg(std::vector<std::string> args, std::string_view input) const {
  std::vector<std::string> argv = {"gpg",     "--homedir", home_.string(),
                                   "--batch", "--no-tty",  "--quiet"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run = runProgram(std::move(argv), input);
  if (run.exit_status != 0) return {.text = {}, .error = reasonOf(run)};
  return {.text = std::move(run.out), .error = {}};
}

}  // namespace standin
