/*
 * Gathers the plan's text while it checks, first the local package files, then the repository,
 * then the publication. The text is returned only once every check has passed, so an error drops
 * the lines gathered so far.
 */
#include "app/dry_run.h"

#include "requests/package_file.h"
#include "requests/publication.h"
#include "requests/repository_checks.h"
#include "util/quote.h"

namespace debpublish {

Result<std::string> dryRun(RepoClient& client, const DryRunJob& job) {
  std::string plan = "dry run, nothing changed; a run would send\n";
  for (const std::string& pkg : job.pkgs) {
    const Result<PackageFile> file = PackageFile::open(pkg);
    if (!file.ok()) return Failure{file.error()};
    plan += "  package " + clipForMessage(pkg) + ", " + std::to_string(file.value().size()) +
            " bytes\n";
  }
  const Settings& settings = job.settings;
  // The name shown in the step and in the plan is made from the same value that findPublication
  // checks, so both speak of one publication.
  const PublicationWanted wanted{settings.repo, settings.folder, settings.distro};
  const std::string publication = publicationName(wanted);

  job.show.step("Checking the repository", settings.repo);
  if (Error error = checkRepository(client, settings.repo); !error.empty()) return Failure{error};
  job.show.step("Looking for", publication);
  if (Error error = findPublication(client, wanted); !error.empty()) return Failure{error};

  plan += "  upload directory " + clipForMessage(job.upload_dir) + "\n";
  plan += "  repository " + clipForMessage(settings.repo) + "\n";
  plan += "  publication " + clipForMessage(publication) + "\n";
  return plan;
}

}  // namespace debpublish
