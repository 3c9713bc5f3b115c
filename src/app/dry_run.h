#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/shown_steps.h"
#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// What a dry run checks: the package files a run would upload, where, and the settings.
struct DryRunJob {
  const std::vector<std::string>& pkgs;
  std::string_view upload_dir;  // the name, as the plan shows it
  const Settings& settings;
  ShownSteps& show;
};

// Checks everything a run needs and changes nothing: opens each package file to learn its size
// (failing with the errors of PackageFile, before any request), then asks the server, with read
// requests alone, whether the repository exists and takes the credentials (checkRepository) and
// whether it has the publication of the settings, fed by the repository (findPublication).
// Gives the plan of what a real run would send, one line each, for standard output:
//
//   dry run, nothing changed; a run would send
//     package hello_1.0-1_amd64.deb, 2048 bytes
//     upload directory hello-1.0-1
//     repository main
//     publication s3:main:debian/stable
//
// with every name through clipForMessage; or the first error.
Result<std::string> dryRun(RepoClient& client, const DryRunJob& job);

}  // namespace debpublish
