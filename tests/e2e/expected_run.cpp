/*
 * Builds the texts that the end-to-end tests compare with what the program really did: the request
 * lines a server received and the plan a dry run printed. Small builders each give one line, and
 * the list builders put these in the order of sending, so a comparison checks order as well as
 * content. Arguments go into the text unchanged, without any escaping, so a caller passes them as
 * they appear in the request target. Nothing here keeps state.
 */
#include "e2e/expected_run.h"

#include "e2e/run_fixture.h"

namespace e2e {
namespace lines {
namespace {

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// `after` brings its own slash: "1" and "/output" give /api/tasks/1/output.
std::string task(std::string_view id, std::string_view after = "") {
  return joined({"/api/tasks/", id, after});
}

}  // namespace

std::string repository(std::string_view repo) { return joined({"GET /api/repos/", repo}); }

std::string publications() { return "GET /api/publish"; }

std::vector<std::string> targetReads(std::string_view repo) {
  return {repository(repo), publications()};
}

std::vector<std::string> dryRunReads(std::string_view repo) { return targetReads(repo); }

std::string taskList() { return "GET /api/tasks"; }

std::string upload(std::string_view dir) { return joined({"POST /api/files/", dir}); }

std::string add(const AddLine& line) {
  // Tests compare whole lines, so the order of the parameters matters: forceReplace comes before
  // _async when both are set.
  const std::string_view query = line.replace && line.as_task ? "?forceReplace=1&_async=true"
                                 : line.replace               ? "?forceReplace=1"
                                 : line.as_task               ? "?_async=true"
                                                              : "";
  return joined({"POST /api/repos/", line.repo, "/file/", line.dir, query});
}

std::string publish(const PublishLine& line) {
  return joined({"PUT /api/publish/", line.publication, line.as_task ? "?_async=true" : ""});
}

std::string check(std::string_view ref, std::string_view repo) {
  return joined({"GET /api/repos/", repo, "/packages?q=", ref});
}

std::string removeUpload(std::string_view dir) { return joined({"DELETE /api/files/", dir}); }

std::string versions(std::string_view name, std::string_view architecture, std::string_view repo) {
  // Decoded, the default query reads Name (hello), $Architecture (amd64): %20 is a space, %2C the
  // comma and %24 the dollar sign, while the parentheses stay plain.
  return joined({"GET /api/repos/", repo, "/packages?q=Name%20(", name,
                 ")%2C%20%24Architecture%20(", architecture, ")"});
}

// The line is the same whichever packages are removed, so it cannot show which ones went.
std::string removePackages(std::string_view repo) {
  return joined({"DELETE /api/repos/", repo, "/packages"});
}

std::string taskState(std::string_view id) { return "GET " + task(id); }
std::string taskReturnValue(std::string_view id) { return "GET " + task(id, "/return_value"); }
std::string taskOutput(std::string_view id) { return "GET " + task(id, "/output"); }
std::string taskRemoval(std::string_view id) { return "DELETE " + task(id); }
// The string made from the number picks the string_view overload, not this one again, and lives
// until that call has returned.
std::string taskState(int id) { return taskState(std::to_string(id)); }
std::string taskReturnValue(int id) { return taskReturnValue(std::to_string(id)); }
std::string taskOutput(int id) { return taskOutput(std::to_string(id)); }
std::string taskRemoval(int id) { return taskRemoval(std::to_string(id)); }

std::vector<std::string> run(const Run& run) {
  // With `verify` the list has seven lines, two reads, three changes and two checks; without it,
  // just the three changes.
  std::vector<std::string> sent = run.verify ? targetReads() : std::vector<std::string>{};
  sent.insert(sent.end(), {upload(), add(), publish({.publication = run.publication})});
  if (run.verify) sent.insert(sent.end(), {check(), check()});
  return sent;
}

}  // namespace lines

std::string dryRunPlan(const DryRunPlan& plan) {
  std::string text = "dry run, nothing changed; a run would send\n  server " + plan.server + "\n";
  for (const DryRunPlan::Package& package : plan.packages) {
    // A size of 0 stands for the real package's size, so this plan cannot describe an empty
    // package.
    const std::size_t size = package.size == 0 ? packageBytes().size() : package.size;
    text += "  package " + package.file + ", " + std::to_string(size) + " bytes\n";
  }
  text += "  upload directory " + plan.upload_dir + "\n  repository " + plan.repo +
          "\n  publication " + plan.publication + "\n";
  for (const std::string& line : plan.after) text += "  " + line + "\n";
  return text;
}

}  // namespace e2e
