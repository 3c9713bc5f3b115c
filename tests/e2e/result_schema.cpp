/*
 * Judges a JSON document by writing it to a temporary directory and running a Python checker on it
 * there in an empty environment.
 */
#include "e2e/result_schema.h"

#include "e2e/run_fixture.h"

namespace e2e {

std::string schemaProblem(const std::string& document) {
  const TempDir dir;
  const std::filesystem::path file = dir.path() / "result.json";
  writeFile(file, document);
  const ProcessResult checked =
      runProcess({DEB_PUBLISH_PYTHON, DEB_PUBLISH_SOURCE_DIR "/tests/e2e/check_result.py",
                  DEB_PUBLISH_SOURCE_DIR "/docs/result.schema.json", file.string()},
                 dir.path(), {});
  // Any output counts as a problem, even with status 0.
  if (checked.exit_status == 0 && checked.out.empty() && checked.err.empty()) return {};
  return "exit " + std::to_string(checked.exit_status) + ": " + checked.out + checked.err;
}

}  // namespace e2e
