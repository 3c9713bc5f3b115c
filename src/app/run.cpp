#include "app/run.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "app/secrets.h"
#include "app/settings.h"
#include "client/repo_client.h"
#include "publish/find_package.h"
#include "publish/upload_dir_name.h"
#include "requests/add_uploaded_files.h"
#include "requests/update_publication.h"
#include "requests/upload_package.h"
#include "util/clip.h"
#include "util/quote.h"
#include "util/system_cause.h"

namespace debpublish {
namespace {

std::string workingDirectory() {
  std::string path(4096, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return ".";
  path.resize(std::strlen(path.c_str()));
  return path;
}

Error noPackageError(const PackageChoice& choice) {
  const std::string dir = quote(workingDirectory());
  if (choice.error != 0) {
    return "cannot read the working directory " + dir + ": " + systemCause(choice.error);
  }
  return "no Debian package in the working directory " + dir + ": no entry matches *.deb";
}

// Shows the steps of a run to whoever watches it, and clears what it showed when the run ends.
class ShownSteps {
 public:
  ShownSteps(RunProgress* progress, const Redactor& redactor)
      : progress_(progress), redactor_(redactor) {}
  ~ShownSteps() {
    if (progress_ != nullptr) progress_->finish();
  }
  ShownSteps(const ShownSteps&) = delete;
  ShownSteps& operator=(const ShownSteps&) = delete;

  // "Uploading hello_1.0-1_amd64.deb"; `what` quoted when it is no plain text, secrets hidden.
  // The bytes of a request that goes out are shown only for a step that `counts_bytes`.
  void step(std::string_view action, std::string_view what, bool counts_bytes = false) {
    counts_bytes_ = counts_bytes;
    if (progress_ != nullptr) {
      progress_->step(redactor_.redact(std::string(action) + " " + clipForMessage(what)));
    }
  }
  void uploaded(std::uint64_t sent, std::uint64_t total) const {
    if (progress_ != nullptr && counts_bytes_) progress_->uploaded(sent, total);
  }

 private:
  RunProgress* progress_;
  const Redactor& redactor_;
  bool counts_bytes_ = false;
};

// The run itself; its error may still hold a secret.
Error publishPackage(const EnvLookup& env, const Settings& settings, const Redactor& redactor,
                     const RunOptions& options) {
  const PackageChoice package = findPackage();
  if (package.name.empty()) return noPackageError(package);
  const std::string& pkg = package.name;
  const std::string upload_dir = uploadDirName(pkg);
  if (Error error = checkUploadNames(pkg, upload_dir); !error.empty()) return error;

  Result<ClientConfig> config = readClientConfig(env, settings);
  if (!config.ok()) return config.error();
  config.value().bounds = options.bounds;
  ShownSteps show{options.progress, redactor};
  if (options.progress != nullptr) {
    config.value().upload_progress = [&show](std::uint64_t sent, std::uint64_t total) {
      show.uploaded(sent, total);
    };
  }
  config.value().redactor = redactor;
  Result<RepoClient> made = RepoClient::make(std::move(config.value()));
  if (!made.ok()) return made.error();
  RepoClient& client = made.value();

  const std::string dir_in_path = uploadDirInPath(upload_dir);
  show.step("Uploading", pkg, /*counts_bytes=*/true);
  if (Error error = uploadPackage(client, pkg, dir_in_path); !error.empty()) return error;
  show.step("Adding to", settings.repo);
  if (Error error = addUploadedFiles(client, settings.repo, dir_in_path); !error.empty()) {
    return error;
  }
  show.step("Publishing", "s3:" + settings.repo + ":" + settings.folder + "/" + settings.distro);
  return updatePublication(client, settings.repo, settings.folder, settings.distro,
                           settings.gpg_pass);
}

}  // namespace

Error run(const EnvLookup& env, const RunOptions& options) {
  const Settings settings = readSettings(env);
  const Redactor redactor = runRedactor(settings);
  return redactor.redact(publishPackage(env, settings, redactor, options));
}

}  // namespace debpublish
