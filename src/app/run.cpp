#include "app/run.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/repo_client.h"
#include "package/find_package.h"
#include "package/upload_dir_name.h"
#include "requests/add_uploaded_files.h"
#include "requests/package_file.h"
#include "requests/publication.h"
#include "requests/repository_checks.h"
#include "requests/routes.h"
#include "requests/upload_package.h"
#include "util/error.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// Shows the steps of a run to whoever watches it (nothing without a RunProgress), and clears
// what it showed when it goes. Each step is one request of the run; a redirect that the server
// answers adds a request but no step.
class ShownSteps {
 public:
  ShownSteps(RunProgress* progress, const Redactor& redactor)
      : progress_(progress), redactor_(redactor) {}
  ~ShownSteps() {
    if (progress_ != nullptr) progress_->finish();
  }
  ShownSteps(const ShownSteps&) = delete;
  ShownSteps& operator=(const ShownSteps&) = delete;

  // "Uploading hello_1.0-1_amd64.deb": `what` quoted when it is no plain text, secrets hidden.
  // The bytes of a request body that goes out are shown only for a step that `counts_bytes`.
  void step(std::string_view action, std::string_view what, bool counts_bytes = false) {
    counts_bytes_ = counts_bytes;
    ++steps_;
    if (progress_ != nullptr) {
      progress_->step(redactor_.redact(std::string(action) + " " + shownPlainOrQuoted(what)));
    }
  }
  void uploaded(std::uint64_t sent, std::uint64_t total) const {
    if (progress_ != nullptr && counts_bytes_) progress_->uploaded(sent, total);
  }
  // The run has published `what` in the steps shown so far; secrets hidden.
  void published(std::string_view what) const {
    if (progress_ != nullptr) progress_->published(redactor_.redact(what), steps_);
  }

 private:
  RunProgress* progress_;
  const Redactor& redactor_;
  bool counts_bytes_ = false;
  int steps_ = 0;
};

// The name that errors give the directory of a run: `dir` as given, the working directory's
// own for none.
std::string shownDirectory(const std::filesystem::path& dir) {
  if (!dir.empty()) return dir.string();
  std::string path(4096, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return ".";
  path.resize(std::strlen(path.c_str()));
  return path;
}

// Why nothing matched `what` in `dir`: it could not be read (`error`), or no entry matches.
Failure noPackage(const std::filesystem::path& dir, int error, std::string_view what) {
  const std::string shown = quote(shownDirectory(dir));
  if (error != 0) {
    return {"cannot read the working directory " + shown + ": " + systemCause(error)};
  }
  return {"no Debian package in the working directory " + shown + ": no entry matches " +
          std::string(what)};
}

void noteChoice(const PackageChoice& choice, const RunLog& log) {
  if (choice.left.empty()) return;
  std::string left;
  for (const std::string& name : choice.left) {
    if (!left.empty()) left += ", ";
    left += name;
  }
  log.note("chose " + shownPlainOrQuoted(choice.name) + " of " +
           std::to_string(choice.left.size() + 1) + " packages, left " + shownPlainOrQuoted(left) +
           " (PLUGIN_PACKAGES publishes several)");
}

// The package files of a run in `dir`, in byte order: every entry that one of the patterns of
// PLUGIN_PACKAGES matches, or without any the one that findPackage chooses; when that leaves
// other *.deb entries, `log` is told which one was chosen and which were left.
Result<std::vector<std::string>> choosePackages(const std::filesystem::path& dir,
                                                const PatternList& packages, const RunLog& log) {
  if (packages.text.empty()) {
    PackageChoice choice = findPackage(dir);
    if (choice.name.empty()) return noPackage(dir, choice.error, "*.deb");
    noteChoice(choice, log);
    return std::vector<std::string>{std::move(choice.name)};
  }
  if (packages.patterns.empty()) {
    return Failure{"PLUGIN_PACKAGES " + shownQuoted(packages.text) + " names no pattern"};
  }
  PackageMatches matches = findPackages(dir, packages.patterns);
  if (matches.names.empty()) {
    return noPackage(dir, matches.error, "PLUGIN_PACKAGES " + shownQuoted(packages.text));
  }
  if (matches.names.size() > limits::kPackages) {
    return Failure{"PLUGIN_PACKAGES matches " + std::to_string(matches.names.size()) +
                   " packages; one publish takes at most " + std::to_string(limits::kPackages)};
  }
  return std::move(matches.names);
}

// The packages of a run and where they go.
struct PackageSet {
  std::vector<std::string> names;  // as found in the run's directory, in byte order
  std::vector<std::string> paths;  // the names joined to the run's directory, for reading
  std::string upload_dir;          // the name, named after the first package
};

// The packages of the run and their upload directory, every name checked (checkUploadNames).
Result<PackageSet> packageSet(const Settings& settings, const RunOptions& options,
                              const RunLog& log) {
  Result<std::vector<std::string>> chosen = choosePackages(options.dir, settings.packages, log);
  if (!chosen.ok()) return Failure{chosen.error()};
  PackageSet set{std::move(chosen.value()), {}, {}};
  // Every package goes into the upload directory named after the first.
  set.upload_dir = uploadDirName(set.names.front());
  for (const std::string& name : set.names) {
    if (Error error = checkUploadNames(name, set.upload_dir); !error.empty()) return Failure{error};
    set.paths.push_back((options.dir / name).string());
  }
  return set;
}

// The run's client: the settings' configuration with the bounds that the options adjust, the
// progress of the upload, the request log and the redaction of the run's secrets.
Result<RepoClient> runClient(const Settings& settings, const RunOptions& options, const RunLog& log,
                             const Redactor& redactor, ShownSteps& show) {
  Result<ClientConfig> config = clientConfig(settings);
  if (!config.ok()) return Failure{config.error()};
  if (options.adjust_bounds) options.adjust_bounds(config.value().bounds);
  if (options.progress != nullptr) {
    config.value().upload_progress = [&show](std::uint64_t sent, std::uint64_t total) {
      show.uploaded(sent, total);
    };
  }
  if (log.debug()) {
    config.value().request_log = [&log](const RequestRecord& record) { log.request(record); };
  }
  config.value().redactor = redactor;
  return RepoClient::make(std::move(config.value()));
}

PublicationWanted wantedPublication(const Settings& settings) {
  return {settings.repo, settings.folder, settings.distro};
}

// Checks everything a run needs and changes nothing (run, PLUGIN_DRY_RUN); gives the plan.
Result<std::string> dryRun(RepoClient& client, const PackageSet& pkgs, const Settings& settings,
                           ShownSteps& show) {
  std::string plan = "dry run, nothing changed; a run would send\n";
  for (std::size_t i = 0; i < pkgs.names.size(); ++i) {
    const Result<PackageFile> file = PackageFile::open(pkgs.paths[i]);
    if (!file.ok()) return Failure{file.error()};
    plan += "  package " + shownPlainOrQuoted(pkgs.names[i]) + ", " +
            std::to_string(file.value().size()) + " bytes\n";
  }
  const PublicationWanted wanted = wantedPublication(settings);
  const std::string publication = publicationName(wanted);

  show.step("Checking the repository", settings.repo);
  if (Error error = checkRepository(client, settings.repo); !error.empty()) return Failure{error};
  show.step("Looking for", publication);
  if (Error error = findPublication(client, wanted); !error.empty()) return Failure{error};

  plan += "  upload directory " + shownPlainOrQuoted(pkgs.upload_dir) + "\n";
  plan += "  repository " + shownPlainOrQuoted(settings.repo) + "\n";
  plan += "  publication " + shownPlainOrQuoted(publication) + "\n";
  return plan;
}

// What the rounds of a publish work on.
struct PublishJob {
  const PackageSet& pkgs;
  std::span<const std::string> named_in_add;  // what the add answer must name as added
  const Settings& settings;
  ShownSteps& show;
};

// Checks each package in turn, up to the first that is not kept.
PackageCheck checkAll(RepoClient& client, const PublishJob& job,
                      const std::vector<std::string>& refs) {
  for (const std::string& ref : refs) {
    job.show.step("Checking", ref);
    PackageCheck check = checkPackageKept(client, job.settings.repo, ref);
    if (check.state != PackageCheck::State::Kept) return check;
  }
  return {};
}

CheckSeen checkSeen(const PackageCheck& check) {
  switch (check.state) {
    case PackageCheck::State::Kept:
      return CheckSeen::Kept;
    case PackageCheck::State::Lost:
      return CheckSeen::Lost;
    case PackageCheck::State::Failed:
      break;
  }
  return CheckSeen::Failed;
}

// Decides after `seen`, with `seen.failing_for` measured on `repair_clock` from `first_failure`,
// which the first failure sets, and tells repair_clock.decided.
RepairDecision decide(const RepairClock& repair_clock,
                      std::optional<std::chrono::steady_clock::time_point>& first_failure,
                      RoundSeen& seen) {
  const bool failed = seen.publish != PublishSeen::Passed || seen.check == CheckSeen::Lost;
  const auto now = repair_clock.now ? repair_clock.now() : std::chrono::steady_clock::now();
  if (failed && !first_failure) first_failure = now;
  seen.failing_for =
      first_failure ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *first_failure)
                    : std::chrono::milliseconds(0);
  RepairDecision decision =
      decideRepair(seen, repair_clock.random ? repair_clock.random() : std::random_device{}());
  if (repair_clock.decided) repair_clock.decided(seen, decision);
  return decision;
}

void waitOn(const RepairClock& repair_clock, std::chrono::milliseconds delay) {
  if (repair_clock.wait) {
    repair_clock.wait(delay);
  } else {
    std::this_thread::sleep_for(delay);
  }
}

// Uploads and adds; with PLUGIN_VERIFY, `refs` is set to the packages that the add named.
Error uploadAndAdd(RepoClient& client, const PublishJob& job, std::vector<std::string>& refs) {
  const std::vector<std::string>& names = job.pkgs.names;
  const std::string what = names.size() == 1
                               ? names.front()
                               : std::to_string(names.size()) + " packages from " + names.front();
  job.show.step("Uploading", what, /*counts_bytes=*/true);
  if (Error error = uploadPackage(client, job.pkgs.paths, job.pkgs.upload_dir); !error.empty()) {
    return error;
  }
  const std::string& repo = job.settings.repo;
  job.show.step("Adding to", repo);
  if (!job.settings.verify) {
    return addUploadedFiles(client, repo, job.pkgs.upload_dir, job.named_in_add);
  }
  Result<std::vector<std::string>> added =
      addUploadedFilesListingAdded(client, repo, job.pkgs.upload_dir, job.named_in_add);
  if (!added.ok()) return added.error();
  refs = std::move(added.value());
  return {};
}

// The error that a run finishes with after `decision`.
Error finalError(const RepairDecision& decision, const Error& publish_error,
                 const Error& check_error) {
  switch (decision.blame) {
    case Blame::Publish:
      return publish_error + decision.suffix;
    case Blame::Check:
      return check_error + decision.suffix;
    case Blame::None:
      break;
  }
  return {};
}

// Uploads, adds and publishes, and with PLUGIN_VERIFY checks and repairs, as decideRepair says;
// gives the first error that no repeat mends.
Error publishRounds(RepoClient& client, const PublishJob& job, const RepairClock& repair_clock) {
  using Next = RepairDecision::Next;
  const Settings& settings = job.settings;
  std::optional<std::chrono::steady_clock::time_point> first_failure;
  std::vector<std::string> refs;
  bool from_start = true;
  for (int attempts = 1;; ++attempts) {
    if (from_start) {
      if (Error error = uploadAndAdd(client, job, refs); !error.empty()) return error;
    }
    job.show.step("Publishing", publicationName(wantedPublication(settings)));
    const PublishAttempt published = updatePublication(client, settings.repo, settings.folder,
                                                       settings.distro, settings.gpg_pass);
    RoundSeen seen{settings.verify,
                   publishSeen(!published.error.empty(), published.outcome),
                   CheckSeen::NotMade,
                   /*second_look=*/false,
                   attempts,
                   {}};
    RepairDecision decision = decide(repair_clock, first_failure, seen);
    PackageCheck check;
    while (decision.next == Next::Check || decision.next == Next::LookAgain) {
      if (decision.next == Next::LookAgain) {
        waitOn(repair_clock, decision.wait);
        seen.second_look = true;
      }
      check = checkAll(client, job, refs);
      seen.check = checkSeen(check);
      decision = decide(repair_clock, first_failure, seen);
    }
    if (decision.next == Next::Finish) return finalError(decision, published.error, check.error);
    from_start = decision.next == Next::RepeatFromStart;
    waitOn(repair_clock, decision.wait);
  }
}

// The repair clock of the options, whose decisions the log hears too with PLUGIN_DEBUG.
RepairClock loggedRepairClock(const Settings& settings, const RunOptions& options,
                              const RunLog& log) {
  RepairClock repair_clock = options.repair_clock;
  if (settings.verify && log.debug()) {
    repair_clock.decided = [&log, observer = options.repair_clock.decided](
                               const RoundSeen& seen, const RepairDecision& decision) {
      if (observer) observer(seen, decision);
      log.repair(decision, seen.attempts);
    };
  }
  return repair_clock;
}

// Publishes the packages and, once that succeeded, shows what was published.
Error publish(RepoClient& client, const PackageSet& pkgs, const Settings& settings,
              const RunOptions& options, const RunLog& log, ShownSteps& show) {
  // With PLUGIN_PACKAGES the add answer must name each package; the one chosen alone is taken
  // as before.
  const std::span<const std::string> named_in_add =
      settings.packages.text.empty() ? std::span<const std::string>() : pkgs.names;
  Error error = publishRounds(client, {pkgs, named_in_add, settings, show},
                              loggedRepairClock(settings, options, log));
  if (error.empty()) {
    show.published(shownPlainOrQuoted(pkgs.names.front()) + " to " +
                   shownPlainOrQuoted(publicationName(wantedPublication(settings))));
  }
  return error;
}

// The run itself; its texts may still hold a secret.
RunOutcome publishPackage(const Settings& settings, const Redactor& redactor,
                          const RunOptions& options) {
  const bool terminal = options.progress != nullptr;
  const RunLog log{options.log ? options.log : standardErrorLog(terminal), settings.debug, terminal,
                   redactor};
  const Result<PackageSet> pkgs = packageSet(settings, options, log);
  if (!pkgs.ok()) return {pkgs.error()};
  ShownSteps show{options.progress, redactor};
  Result<RepoClient> client = runClient(settings, options, log, redactor, show);
  if (!client.ok()) return {client.error()};
  if (settings.dry_run) {
    Result<std::string> plan = dryRun(client.value(), pkgs.value(), settings, show);
    return plan.ok() ? RunOutcome{{}, std::move(plan.value())} : RunOutcome{plan.error()};
  }
  return {publish(client.value(), pkgs.value(), settings, options, log, show)};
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
