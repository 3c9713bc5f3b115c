#include "app/run.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/public_check.h"
#include "app/publish_rounds.h"
#include "app/run_result.h"
#include "client/repo_client.h"
#include "package/find_package.h"
#include "package/upload_dir_name.h"
#include "requests/add_uploaded_files.h"
#include "requests/package_file.h"
#include "requests/prune_versions.h"
#include "requests/public_tree.h"
#include "requests/publication.h"
#include "requests/repository_checks.h"
#include "requests/routes.h"
#include "requests/server_task.h"
#include "requests/upload_package.h"
#include "util/error.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// The publication of the settings, as the requests name it.
PublicationWanted wantedPublication(const Settings& settings) {
  return {settings.repo, settings.folder, settings.distro, settings.storage};
}

// The name that errors give the directory of a run: `dir` as given, the working directory's
// own for none.
std::string shownDirectory(const std::filesystem::path& dir) {
  if (!dir.empty()) return dir.string();
  std::string path(4096, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return ".";
  path.resize(std::strlen(path.c_str()));
  return path;
}

// Each name through shownPlainOrQuoted, separated by ", ".
std::string shownNames(std::span<const std::string> names) {
  std::string shown;
  for (const std::string& name : names) {
    if (!shown.empty()) shown += ", ";
    shown += shownPlainOrQuoted(name);
  }
  return shown;
}

// Why nothing matched `what` in `dir`: it, or the directory part `in` of a pattern, could not be
// read (`error`), or no entry matches.
Failure noPackage(const std::filesystem::path& dir, int error, std::string_view in,
                  std::string_view what) {
  if (error != 0 && !in.empty()) {
    // The directory as the pattern names it, without its last "/" unless that is all of it.
    const std::string_view named = in.size() > 1 ? in.substr(0, in.size() - 1) : in;
    return {"cannot read the directory " + shownQuoted(named) +
            " of PLUGIN_PACKAGES: " + systemCause(error)};
  }
  const std::string shown = quote(shownDirectory(dir));
  if (error != 0) {
    return {"cannot read the working directory " + shown + ": " + systemCause(error)};
  }
  return {"no Debian package in the working directory " + shown + ": no entry matches " +
          std::string(what)};
}

// The package files of a run in `dir`, in byte order, and the *.deb entries left out: every entry
// that one of the patterns of PLUGIN_PACKAGES matches, or without any the one entry that
// findPackage finds; several such entries are an error, since which to publish is not known.
Result<PackageMatches> choosePackages(const std::filesystem::path& dir,
                                      const PatternList& packages) {
  if (packages.text.empty()) {
    PackageChoice choice = findPackage(dir);
    if (choice.name.empty()) return noPackage(dir, choice.error, "", "*.deb");
    if (!choice.left.empty()) {
      std::vector<std::string> all{std::move(choice.name)};
      all.insert(all.end(), choice.left.begin(), choice.left.end());
      return Failure{std::to_string(all.size()) + " Debian packages in the working directory (" +
                     std::string(clippedToMessageLength(shownNames(all))) +
                     "): set PLUGIN_PACKAGES to those to publish, e.g. PLUGIN_PACKAGES=\"*.deb\""};
    }
    return PackageMatches{{std::move(choice.name)}};
  }
  if (packages.patterns.empty()) {
    return Failure{"PLUGIN_PACKAGES " + shownQuoted(packages.text) + " names no pattern"};
  }
  PackageMatches matches = findPackages(dir, packages.patterns);
  if (matches.names.empty()) {
    return noPackage(dir, matches.error, matches.error_dir,
                     "PLUGIN_PACKAGES " + shownQuoted(packages.text));
  }
  if (matches.names.size() > limits::kPackages) {
    return Failure{"PLUGIN_PACKAGES matches " + std::to_string(matches.names.size()) +
                   " packages; one publish takes at most " + std::to_string(limits::kPackages)};
  }
  return matches;
}

// The packages of the run and their upload directory, every name checked (checkUploadNames).
Result<PackageSet> packageSet(const Settings& settings, const RunOptions& options) {
  Result<PackageMatches> chosen = choosePackages(options.dir, settings.packages);
  if (!chosen.ok()) return Failure{chosen.error()};
  PackageSet set{std::move(chosen.value().names), {}, {}, {}, std::move(chosen.value().left)};
  for (const std::string& name : set.names) {
    set.file_names.push_back(name.substr(name.rfind('/') + 1));
    set.paths.push_back((options.dir / name).string());
  }
  // Every package goes into the upload directory named after the first.
  set.upload_dir = uploadDirName(set.file_names.front());
  for (std::size_t i = 0; i < set.names.size(); ++i) {
    const std::string& name = set.file_names[i];
    if (Error error = checkUploadNames(name, set.upload_dir); !error.empty()) return Failure{error};
    for (std::size_t j = 0; j < i; ++j) {
      if (set.file_names[j] != name) continue;
      return Failure{"PLUGIN_PACKAGES matches two files named " + shownPlainOrQuoted(name) + " (" +
                     shownNames(std::vector<std::string>{set.names[j], set.names[i]}) +
                     "): one upload directory holds one file of a name"};
    }
  }
  return set;
}

// A client of the run made from `config`: with the bounds that the options adjust, the progress
// of the upload, the request log, the count of its requests in `requests`, the redaction of
// the run's secrets and the repeat of its reads.
Result<RepoClient> runClient(Result<ClientConfig> config, const RunOptions& options,
                             const RunLog& log, const Redactor& redactor, ShownSteps& show,
                             int& requests, const ReadRepeat& read_repeat) {
  if (!config.ok()) return Failure{config.error()};
  if (options.adjust_bounds) options.adjust_bounds(config.value().bounds);
  if (options.progress != nullptr) {
    config.value().upload_progress = [&show](std::uint64_t sent, std::uint64_t total) {
      show.uploaded(sent, total);
    };
  }
  config.value().request_log = [&log, &requests](const RequestRecord& record) {
    ++requests;
    if (log.debug()) log.request(record);
  };
  config.value().redactor = redactor;
  config.value().read_repeat = read_repeat;
  return RepoClient::make(std::move(config.value()));
}

// Reads the repository and the publication that the run publishes to: whether both exist and the
// credentials are accepted. The dry run makes these reads, and a run with PLUGIN_VERIFY before it
// uploads anything.
Error checkTargets(RepoClient& client, const Settings& settings, ShownSteps& show,
                   std::string* component = nullptr) {
  const PublicationWanted wanted = wantedPublication(settings);
  show.step("Checking the repository", settings.repo);
  if (Error error = checkRepository(client, settings.repo); !error.empty()) return error;
  show.step("Looking for", publicationName(wanted));
  return findPublication(client, wanted, component);
}

// The public tree of the settings; without PLUGIN_PUBLIC_URL, none (an empty `url`).
struct RunPublicTree {
  const Settings& settings;
  std::string url{};
  std::string shown_url{};  // the base URL as messages show it
  std::string proxy{};
  // The component that the publication publishes the repository in, as its listing says.
  std::string component{};
  bool set() const { return !url.empty(); }
  PublicTree tree() const {
    std::vector<std::string> components;
    if (!component.empty()) components.push_back(component);
    return {url,
            shown_url,
            settings.signing_key.binary,
            settings.distro,
            std::move(components),
            proxy,
            settings.ca_file,
            settings.ca_dir};
  }
};

// The packages of the run's files as the public tree lists them.
std::vector<PublicPackage> filePackages(std::span<const PackageResult> files) {
  std::vector<PublicPackage> packages;
  for (const PackageResult& file : files) {
    packages.push_back({file.name, file.version, file.architecture, file.sha256, file.size});
  }
  return packages;
}

// Checks everything a run needs and changes nothing (run, PLUGIN_DRY_RUN); gives the plan.
Result<std::string> dryRun(RepoClient& client, const PackageSet& pkgs, const Settings& settings,
                           ShownSteps& show, RunPublicTree& public_tree,
                           std::span<const PackageResult> files) {
  std::string plan = "dry run, nothing changed; a run would send\n";
  // runClient has taken the URL.
  plan +=
      "  server " + shownPlainOrQuoted(redactedUrl(checkBaseUrl(settings.apt_url).value())) + "\n";
  for (std::size_t i = 0; i < pkgs.names.size(); ++i) {
    const Result<PackageFile> file = PackageFile::open(pkgs.paths[i]);
    if (!file.ok()) return Failure{file.error()};
    plan += "  package " + shownPlainOrQuoted(pkgs.names[i]) + ", " +
            std::to_string(file.value().size()) + " bytes\n";
  }
  const std::string publication = publicationName(wantedPublication(settings));
  if (Error error = checkTargets(client, settings, show, &public_tree.component); !error.empty()) {
    return Failure{error};
  }
  if (settings.async) {
    show.step("Checking the server's", "tasks");
    if (Error error = checkTasks(client); !error.empty()) return Failure{error};
  }

  plan += "  upload directory " + shownPlainOrQuoted(pkgs.upload_dir) + "\n";
  plan += "  repository " + shownPlainOrQuoted(settings.repo) + "\n";
  plan += "  publication " + shownPlainOrQuoted(publication) + "\n";
  if (public_tree.set()) {
    show.step("Checking the public tree at", public_tree.shown_url);
    const std::vector<PublicPackage> packages = filePackages(files);
    const PublicTreeCheck tree = checkPublicTree(public_tree.tree(), packages,
                                                 std::chrono::milliseconds(settings.public_wait));
    if (tree.state != PublicTreeCheck::State::Listed &&
        tree.state != PublicTreeCheck::State::NotListed) {
      return Failure{tree.error};
    }
    std::string listed;
    for (const PublicPackage& package : packages) {
      listed += (listed.empty() ? "" : ", ") + shownPackage(package);
    }
    plan +=
        "  public tree " + shownPlainOrQuoted(public_tree.shown_url) +
        ", signed by the key in PLUGIN_SIGNING_KEY, " +
        (tree.state == PublicTreeCheck::State::Listed ? "lists " + listed
                                                      : "does not list " + tree.error + " yet") +
        "\n";
  }
  if (!pkgs.left.empty()) plan += "  left out " + shownNames(pkgs.left) + "\n";
  if (settings.keep > 0) {
    // The packages as their file names name them (NAME_VERSION_ARCH.deb), since nothing is
    // added; a name of other form has no versions to list.
    std::vector<AddedPackage> added;
    for (const std::string& file : pkgs.file_names) {
      const std::string_view stem = std::string_view(file).substr(0, file.rfind('.'));
      if (isPackageRef(stem)) added.push_back(addedPackage(stem));
    }
    const Result<Pruning> old = oldVersions(client, settings.repo, added, settings.keep,
                                            {.step = show.pruneStep(), .not_added_yet = true});
    if (!old.ok()) return Failure{old.error()};
    plan += "  would remove " + shownVersions(old.value().removed) + "\n";
  }
  return plan;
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
// `last_check` is set to what the last check of PLUGIN_VERIFY saw.
Error publish(RepoClient& client, const PackageSet& pkgs, const Settings& settings,
              const RunOptions& options, const RunLog& log, ShownSteps& show, CheckSeen& last_check,
              RunPublicTree& public_tree, std::span<const PackageResult> files,
              FirstFailure& first_failure) {
  // The check of the public tree needs the publication's component too.
  if (settings.verify || public_tree.set()) {
    if (Error error = checkTargets(client, settings, show, &public_tree.component);
        !error.empty()) {
      return error;
    }
  }
  bool uploaded = false;
  Pruning pruning;
  const RepairClock repair_clock = loggedRepairClock(settings, options, log);
  const auto debug_note = [&log](std::string_view line) {
    if (log.debug()) log.note(line);
  };
  // A broken tree is published again while the wait, from the first look on, is not spent.
  std::optional<std::chrono::steady_clock::time_point> first_look;
  const std::chrono::milliseconds public_wait(settings.public_wait);
  const PublicTreeLook look_at_tree = [&](std::span<const std::string> refs, bool wait) {
    if (!first_look) first_look = clockNow(repair_clock);
    const std::vector<PublicPackage> wanted = publicPackages(refs, files);
    PublicTreeCheck check = awaitPublicTree(public_tree.tree(), wanted,
                                            wait ? public_wait : std::chrono::milliseconds(0),
                                            repair_clock, debug_note);
    if (!wait && check.state == PublicTreeCheck::State::Listed) {
      debug_note("public tree lists every package already: the failed publish is not repeated");
    }
    if (check.state == PublicTreeCheck::State::Broken &&
        clockNow(repair_clock) - *first_look >= public_wait) {
      check.state = PublicTreeCheck::State::Failed;
    }
    return check;
  };
  const bool with_tree = settings.verify && public_tree.set();
  const PublishJob job{.pkgs = pkgs,
                       .may_name_none = settings.packages.text.empty(),
                       .repo = settings.repo,
                       .publication = wantedPublication(settings),
                       .gpg_pass = settings.gpg_pass,
                       .public_url = settings.public_url,
                       .keep = settings.keep,
                       .replace = settings.replace,
                       .as_task = settings.async,
                       .verify = settings.verify,
                       .show = show,
                       .last_check = last_check,
                       .public_tree = with_tree ? &look_at_tree : nullptr,
                       .warn = [&log](std::string_view line) { log.warn(line); }};
  Error error = publishRounds(client, job, repair_clock, first_failure, uploaded, pruning);
  // Without PLUGIN_VERIFY the tree is looked at once the publish passed, and nothing repairs it.
  if (error.empty() && public_tree.set() && !settings.verify) {
    show.step("Checking the public tree at", public_tree.shown_url);
    const std::vector<PublicPackage> wanted = filePackages(files);
    const PublicTreeCheck check =
        awaitPublicTree(public_tree.tree(), wanted, public_wait, repair_clock, debug_note);
    if (check.state != PublicTreeCheck::State::Listed) error = check.error;
  }
  if (log.debug()) {
    for (const ListedRef& ref : pruning.removed) log.note("removed " + shownPlainOrQuoted(ref.ref));
  }
  // With PLUGIN_VERIFY a failed run leaves no upload directory behind. Its error is the run's,
  // whatever the removal gives.
  if (!error.empty() && settings.verify && uploaded) {
    show.step("Removing", pkgs.upload_dir);
    if (Error left = removeUploadDir(client, pkgs.upload_dir); !left.empty()) {
      log.note("left the upload directory " + shownPlainOrQuoted(pkgs.upload_dir) +
               " on the server: " + left);
    }
  }
  if (error.empty()) {
    std::string what = shownNames(pkgs.file_names) + " to " +
                       shownPlainOrQuoted(publicationName(wantedPublication(settings)));
    if (settings.keep > 0) {
      const std::size_t removed = pruning.removed.size();
      what += ", " + std::to_string(removed) +
              (removed == 1 ? " old version removed" : " old versions removed");
    }
    show.published(what);
  }
  return error;
}

// The packages of `pkgs` as the result shows them: with PLUGIN_JSON each file read once for its
// size and SHA-256 (describePackage), which fails with the read's error.
Result<std::vector<PackageResult>> packageResults(const PackageSet& pkgs,
                                                  const Settings& settings) {
  std::vector<PackageResult> results;
  for (std::size_t i = 0; i < pkgs.names.size(); ++i) {
    const PackageNameParts parts = packageNameParts(pkgs.file_names[i]);
    PackageResult result{pkgs.names[i], parts.name, parts.version, parts.architecture, 0, {}};
    // The check of the public tree compares what it lists with the files.
    if (settings.json || !settings.public_url.empty()) {
      if (Error error = describePackage(pkgs.paths[i], result); !error.empty())
        return Failure{error};
    }
    results.push_back(std::move(result));
  }
  return results;
}

// The run itself: sets in `outcome` what it learns, its error and plan last; its texts may still
// hold a secret.
void runWithSettings(const Settings& settings, const RunOptions& options, const LogSink& sink,
                     RunOutcome& outcome) {
  const Redactor& redactor = outcome.redactor;
  const RunLog log{sink, settings.debug, options.progress != nullptr, redactor};
  outcome.repository = settings.repo;
  outcome.publication = publicationName(wantedPublication(settings));
  const Result<PackageSet> pkgs = packageSet(settings, options);
  if (!pkgs.ok()) {
    outcome.error = pkgs.error();
    return;
  }
  Result<std::vector<PackageResult>> results = packageResults(pkgs.value(), settings);
  if (!results.ok()) {
    outcome.error = results.error();
    return;
  }
  outcome.packages = std::move(results.value());
  ShownSteps show{options.progress, redactor};
  // The reads that met a restart and the rounds share one budget.
  FirstFailure first_failure;
  const ReadRepeat read_repeat = readRepeat(settings.verify, options.repair_clock, first_failure,
                                            [&log](std::string_view line) {
                                              if (log.debug()) log.note(line);
                                            });
  Result<RepoClient> client = runClient(clientConfig(settings), options, log, redactor, show,
                                        outcome.requests, read_repeat);
  if (!client.ok()) {
    outcome.error = client.error();
    return;
  }
  RunPublicTree public_tree{.settings = settings};
  if (!settings.public_url.empty()) {
    Result<PublicTreeSource> source = publicTreeSource(settings);
    if (!source.ok()) {
      outcome.error = source.error();
      return;
    }
    public_tree.url = std::move(source.value().url);
    public_tree.proxy = std::move(source.value().proxy);
    public_tree.shown_url = redactedUrl(public_tree.url);
  }
  if (settings.dry_run) {
    Result<std::string> plan =
        dryRun(client.value(), pkgs.value(), settings, show, public_tree, outcome.packages);
    if (plan.ok()) {
      outcome.plan = std::move(plan.value());
    } else {
      outcome.error = plan.error();
    }
    return;
  }
  outcome.error = publish(client.value(), pkgs.value(), settings, options, log, show, outcome.check,
                          public_tree, outcome.packages, first_failure);
}

}  // namespace

RunOutcome run(const EnvLookup& env, const RunOptions& options) {
  const LogSink sink = options.log ? options.log : standardErrorLog(options.progress != nullptr);
  for (const std::string& line : ignoredSettings(env)) sink(line);  // names alone
  const Result<Settings> settings = readSettings(env);
  // Names a variable, and a value of no secret setting at most.
  if (!settings.ok()) {
    return {.error = settings.error(), .json = flagIsTrue(env, "PLUGIN_JSON")};
  }
  const Settings& read = settings.value();
  RunOutcome outcome{.json = read.json,
                     .dry_run = read.dry_run,
                     .verify = read.verify,
                     .redactor = runRedactor(read)};
  runWithSettings(read, options, sink, outcome);
  outcome.error = outcome.redactor.redact(outcome.error);
  outcome.plan = outcome.redactor.redact(outcome.plan);
  return outcome;
}

}  // namespace debpublish
