#include "app/run.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/dry_run.h"
#include "app/publish_rounds.h"
#include "app/secrets.h"
#include "app/setting_table.h"
#include "app/settings.h"
#include "app/shown_steps.h"
#include "client/repo_client.h"
#include "package/find_package.h"
#include "package/upload_dir_name.h"
#include "requests/find_publication.h"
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

// The run itself; its texts may still hold a secret.
RunOutcome publishPackage(const Settings& settings, const Redactor& redactor,
                          const RunOptions& options) {
  const PackageChoice package = findPackage();
  if (package.name.empty()) return {noPackageError(package)};
  const std::vector<std::string> pkgs = {package.name};
  const std::string& pkg = pkgs.front();
  const std::string upload_dir = uploadDirName(pkg);
  if (Error error = checkUploadNames(pkg, upload_dir); !error.empty()) return {error};

  Result<ClientConfig> config = clientConfig(settings);
  if (!config.ok()) return {config.error()};
  config.value().bounds = options.bounds;
  ShownSteps show{options.progress, redactor};
  if (options.progress != nullptr) {
    config.value().upload_progress = [&show](std::uint64_t sent, std::uint64_t total) {
      show.uploaded(sent, total);
    };
  }
  config.value().redactor = redactor;
  Result<RepoClient> made = RepoClient::make(std::move(config.value()));
  if (!made.ok()) return {made.error()};
  RepoClient& client = made.value();

  if (settings.dryRun()) {
    Result<std::string> plan = dryRun(client, {pkgs, upload_dir, settings, show});
    return plan.ok() ? RunOutcome{{}, std::move(plan.value())} : RunOutcome{plan.error()};
  }
  const std::string dir_in_path = uploadDirInPath(upload_dir);
  Error error = publishRounds(client, {pkg, dir_in_path, settings, settings.verifies(), show},
                              options.repair);
  if (error.empty()) {
    show.published(
        clipForMessage(pkg) + " to " +
        clipForMessage(publicationName({settings.repo, settings.folder, settings.distro})));
  }
  return {std::move(error)};
}

}  // namespace

RunOutcome run(const EnvLookup& env, const RunOptions& options) {
  const Result<Settings> settings = readSettings(env);
  if (!settings.ok()) return {settings.error()};  // names a variable and holds no value
  const Redactor redactor = runRedactor(settings.value());
  const RunOutcome outcome = publishPackage(settings.value(), redactor, options);
  return {redactor.redact(outcome.error), redactor.redact(outcome.plan)};
}

}  // namespace debpublish
