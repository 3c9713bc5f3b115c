#include "app/run.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/choose_packages.h"
#include "app/dry_run.h"
#include "app/publish_rounds.h"
#include "app/run_log.h"
#include "app/secrets.h"
#include "app/setting_table.h"
#include "app/settings.h"
#include "app/shown_steps.h"
#include "client/repo_client.h"
#include "package/upload_dir_name.h"
#include "requests/routes.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// The run itself; its texts may still hold a secret.
RunOutcome publishPackage(const Settings& settings, const Redactor& redactor,
                          const RunOptions& options) {
  const bool terminal = options.progress != nullptr;
  const RunLog log{options.log ? options.log : standardErrorLog(terminal), settings.debugs(),
                   terminal, redactor};
  Result<std::vector<std::string>> chosen = choosePackages(settings.packages, log);
  if (!chosen.ok()) return {chosen.error()};
  const std::vector<std::string>& pkgs = chosen.value();
  // Every package goes into the upload directory named after the first.
  const std::string upload_dir = uploadDirName(pkgs.front());
  for (const std::string& pkg : pkgs) {
    if (Error error = checkUploadNames(pkg, upload_dir); !error.empty()) return {error};
  }

  Result<ClientConfig> config = clientConfig(settings);
  if (!config.ok()) return {config.error()};
  config.value().bounds = options.bounds;
  ShownSteps show{options.progress, redactor};
  if (options.progress != nullptr) {
    config.value().upload_progress = [&show](std::uint64_t sent, std::uint64_t total) {
      show.uploaded(sent, total);
    };
  }
  if (log.debug()) {
    config.value().request_log = [&log](const RequestRecord& record) { log.request(record); };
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
  // With PLUGIN_PACKAGES the add answer must name each package; the one chosen alone is taken
  // as before.
  const std::span<const std::string> named_in_add =
      settings.packages.empty() ? std::span<const std::string>() : pkgs;
  // The log hears each repair decision as the caller's observer does.
  RepairWait repair = options.repair;
  if (settings.verifies() && log.debug()) {
    repair.decided = [&log, observer = options.repair.decided](const RoundSeen& seen,
                                                               const RepairDecision& decision) {
      if (observer) observer(seen, decision);
      log.repair(decision, seen.attempts);
    };
  }
  Error error = publishRounds(
      client, {pkgs, named_in_add, dir_in_path, settings, settings.verifies(), show}, repair);
  if (error.empty()) {
    show.published(
        clipForMessage(pkgs.front()) + " to " +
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
