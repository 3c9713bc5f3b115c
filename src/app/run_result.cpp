#include "app/run_result.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "requests/package_file.h"
#include "util/ascii.h"

namespace debpublish {
namespace {

using Json = nlohmann::ordered_json;

// What the check of PLUGIN_VERIFY saw: null without it.
Json checkJson(const RunOutcome& outcome) {
  if (!outcome.verify) return nullptr;
  switch (outcome.check) {
    case CheckSeen::Kept:
      return "kept";
    case CheckSeen::Lost:
      return "lost";
    case CheckSeen::Failed:
      return "failed";
    case CheckSeen::NotMade:
      break;
  }
  return "not-made";
}

// A text from outside (a name, a setting, an error) with every secret of the run hidden, or null.
Json optionalText(const Redactor& redactor, const std::optional<std::string>& text) {
  return text ? Json(redactor.redact(*text)) : Json(nullptr);
}

std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A text from outside as Markdown code, which shows it as it is: no link, image, emphasis or
// HTML tag of it takes effect. The fence is one backtick more than the longest run of them in
// the text, with a space inside each end where the text starts or ends with a backtick or a
// space (Markdown takes one off each end then); each line break is a space, as in one line of a
// table. In a table cell, each "|" is escaped too, which the table reads as part of the cell.
// The empty text is nothing.
std::string code(std::string_view text, bool in_table) {
  if (text.empty()) return {};
  std::string shown;
  std::size_t run = 0;
  std::size_t longest_run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest_run = std::max(longest_run, run);
    if (c == '|' && in_table) shown += '\\';
    shown += c == '\n' || c == '\r' ? ' ' : c;
  }
  const std::string fence(longest_run + 1, '`');
  const auto padded = [](char c) { return c == '`' || c == ' ' || c == '\n' || c == '\r'; };
  const std::string pad = padded(text.front()) || padded(text.back()) ? " " : "";
  return fence + pad + shown + pad + fence;
}

}  // namespace

Error describePackage(const std::string& path, PackageResult& result) {
  const Result<PackageFile> file = PackageFile::open(path);
  if (!file.ok()) return file.error();
  Result<std::string> sha256 = sha256Of(file.value(), path);
  if (!sha256.ok()) return sha256.error();
  result.size = file.value().size();
  result.sha256 = std::move(sha256.value());
  return {};
}

std::string_view outcomeName(const RunOutcome& outcome) {
  if (!outcome.error.empty()) return "failed";
  return outcome.dry_run ? "dry-run" : "published";
}

std::string resultDocument(const RunOutcome& outcome, double seconds) {
  const Redactor& redactor = outcome.redactor;
  Json packages = Json::array();
  for (const PackageResult& pkg : outcome.packages) {
    packages.push_back({{"file", redactor.redact(pkg.file)},
                        {"name", redactor.redact(pkg.name)},
                        {"version", redactor.redact(pkg.version)},
                        {"architecture", redactor.redact(pkg.architecture)},
                        {"size", pkg.size},
                        {"sha256", pkg.sha256}});
  }
  const Json document = {
      {"format", kResultFormat},
      {"outcome", outcomeName(outcome)},
      {"packages", std::move(packages)},
      {"repository", optionalText(redactor, outcome.repository)},
      {"publication", optionalText(redactor, outcome.publication)},
      {"requests", outcome.requests},
      {"seconds", seconds},
      {"check", checkJson(outcome)},
      {"error", outcome.error.empty() ? Json(nullptr) : Json(redactor.redact(outcome.error))},
  };
  return dumped(document) + "\n";
}

std::string githubOutputs(const RunOutcome& outcome, std::string_view delimiter) {
  Json files = Json::array();
  for (const PackageResult& pkg : outcome.packages)
    files.push_back(outcome.redactor.redact(pkg.file));
  const bool published = outcome.error.empty() && !outcome.dry_run;
  std::string lines = std::string("published=") + (published ? "true" : "false") + "\n";
  lines += "packages=" + dumped(files) + "\n";
  const std::string mark(delimiter);
  lines += "publication<<" + mark + "\n" +
           outcome.redactor.redact(outcome.publication.value_or("")) + "\n" + mark + "\n";
  return lines;
}

std::string stepSummary(const RunOutcome& outcome) {
  const auto shown = [&outcome](std::string_view text, bool in_table) {
    return code(outcome.redactor.redact(text), in_table);
  };
  std::string text = "### deb-publish: " + std::string(outcomeName(outcome)) + "\n\n";
  if (!outcome.packages.empty()) {
    text += "| Package file | Name | Version | Architecture |\n|---|---|---|---|\n";
    for (const PackageResult& pkg : outcome.packages) {
      text += "| " + shown(pkg.file, true) + " | " + shown(pkg.name, true) + " | " +
              shown(pkg.version, true) + " | " + shown(pkg.architecture, true) + " |\n";
    }
    text += "\n";
  }
  if (outcome.publication) {
    text += "Publication " + shown(*outcome.publication, false) + " of the repository " +
            shown(outcome.repository.value_or(""), false) + ".\n\n";
  }
  if (!outcome.error.empty()) text += "Error: " + shown(outcome.error, false) + "\n\n";
  return text;
}

}  // namespace debpublish
