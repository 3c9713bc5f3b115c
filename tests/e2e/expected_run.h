#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The request lines ("METHOD TARGET") of a run, spelled once here, so that a test names what its
// run does and a change of a request changes one place. Defaults are the run of the real package
// hello_1.0-1_amd64.deb into the repository "main" and the publication s3:main:debian/stable.
namespace lines {

inline constexpr std::string_view kUploadDir = "hello-1.0-1";
inline constexpr std::string_view kPublication = "s3:main:debian/stable";

// The reads of the repository and of the publications' listing.
std::string repository(std::string_view repo = "main");
std::string publications();
// The reads before anything is changed, which the dry run makes, and a run with PLUGIN_VERIFY or
// PLUGIN_PUBLIC_URL before its upload: the repository, then the publications.
std::vector<std::string> targetReads(std::string_view repo = "main");
// The reads of a dry run: those before anything is changed, as far as a dry run reads.
std::vector<std::string> dryRunReads(std::string_view repo = "main");
// The dry run's look at the server's tasks, with PLUGIN_ASYNC.
std::string taskList();
std::string upload(std::string_view dir = kUploadDir);
struct AddLine {
  std::string_view dir = kUploadDir;
  std::string_view repo = "main";
  bool replace = false;  // PLUGIN_FORCE_OVERWRITE's ?forceReplace=1
  bool as_task = false;  // PLUGIN_ASYNC's ?_async=true
};
std::string add(const AddLine& line = {});
struct PublishLine {
  std::string_view publication = kPublication;
  bool as_task = false;
};
std::string publish(const PublishLine& line = {});
// PLUGIN_VERIFY's query for the package NAME_VERSION_ARCH.
std::string check(std::string_view ref = "hello_1.0-1_amd64", std::string_view repo = "main");
// The removal of the upload directory after a failure.
std::string removeUpload(std::string_view dir = kUploadDir);
// PLUGIN_KEEP's list of the versions of `name` in `architecture`, and the removal of the older.
std::string versions(std::string_view name = "hello", std::string_view architecture = "amd64",
                     std::string_view repo = "main");
std::string removePackages(std::string_view repo = "main");
// A task's reads and removal, by its number or by its ID as the server wrote it (which may be
// larger than any integer type).
std::string taskState(int id);
std::string taskReturnValue(int id);
std::string taskOutput(int id);
std::string taskRemoval(int id);
std::string taskState(std::string_view id);
std::string taskReturnValue(std::string_view id);
std::string taskOutput(std::string_view id);
std::string taskRemoval(std::string_view id);

// What a whole run sends when nothing fails: the reads with PLUGIN_VERIFY, then the upload, the
// add and the publish, then with PLUGIN_VERIFY the check and its second look.
struct Run {
  bool verify = false;
  std::string_view publication = kPublication;
};
std::vector<std::string> run(const Run& run = {});
}  // namespace lines

// The plan that a dry run prints, line by line, from its "dry run, nothing changed" on.
struct DryRunPlan {
  std::string server;  // "https://localhost:PORT"
  struct Package {
    std::string file = "hello_1.0-1_amd64.deb";
    std::size_t size = 0;  // 0: the size of the real package
  };
  std::vector<Package> packages = {Package{}};
  std::string upload_dir = std::string(lines::kUploadDir);
  std::string repo = "main";
  std::string publication = std::string(lines::kPublication);
  // What the plan says after the publication, each without its indent and line break:
  // "public tree ...", "left out ...", "would remove ...".
  std::vector<std::string> after{};
};
std::string dryRunPlan(const DryRunPlan& plan);

}  // namespace e2e
