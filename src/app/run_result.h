#pragma once

#include <string>
#include <string_view>

#include "app/run_outcome.h"
#include "util/error.h"

namespace debpublish {

// The version of the document that resultDocument writes; docs/result.schema.json describes it.
inline constexpr int kResultFormat = 1;

// Reads the file at `path` once, through PackageFile, and sets the size and the SHA-256 of
// `result` from the bytes read. Fails with PackageFile's errors ("open NAME: CAUSE", "read NAME:
// CAUSE", "read NAME: file changed while it was being sent").
Error describePackage(const std::string& path, PackageResult& result);

// "published", "dry-run" (a dry run that found what a run needs) or "failed".
std::string_view outcomeName(const RunOutcome& outcome);

// The result of a run that took `seconds` as one JSON document and a line break: the format
// version, the outcome, each package, the repository and the publication (null before the
// settings were read), the requests made, the seconds, the check's outcome (null without
// PLUGIN_VERIFY) and the error (null on success). Every secret of the run (outcome.redactor) is
// hidden in each text from outside before the document is written, so that the document's
// names, its own words ("published", null) and its structure stay whatever the secrets are.
// Bytes of a text that are no UTF-8 are written as U+FFFD.
std::string resultDocument(const RunOutcome& outcome, double seconds);

// The lines that a run appends to GitHub's GITHUB_OUTPUT file, every secret hidden in each value
// before the lines are written: "published=true" or "published=false", "packages=" the JSON
// array of the packages' files, and the publication in the form "publication<<DELIMITER", its
// text, "DELIMITER", as it may hold a line break; empty before the settings were read.
// `delimiter` must not occur in the value.
std::string githubOutputs(const RunOutcome& outcome, std::string_view delimiter);

// A short Markdown text for GitHub's GITHUB_STEP_SUMMARY file: a heading with the outcome, a
// table of the packages (file, name, version, architecture), the publication and the
// repository, and the error. Each text from outside, every secret hidden in it, is Markdown code
// (`hello`; a "|" in a table cell escaped, a line break a space), so that nothing in it becomes
// a link, an image, emphasis or an HTML tag.
std::string stepSummary(const RunOutcome& outcome);

}  // namespace debpublish
