#include "app/run_result.h"

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "requests/package_file.h"
#include "util/ascii.h"
#include "util/sha256.h"

namespace debpublish {
namespace {

using Json = nlohmann::ordered_json;

// The bytes that each read of describePackage takes at most.
constexpr std::size_t kHashReadBytes = std::size_t{64} << 10;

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

Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A text as one cell of a Markdown table: "|" escaped, each line break a space.
std::string cell(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '|') shown += '\\';
    shown += c == '\n' || c == '\r' ? ' ' : c;
  }
  return shown;
}

}  // namespace

Error describePackage(const std::string& path, PackageResult& result) {
  const Result<PackageFile> file = PackageFile::open(path);
  if (!file.ok()) return file.error();
  Result<Sha256> hash = Sha256::make();
  if (!hash.ok()) return "cannot compute the SHA-256 of " + path;
  std::array<char, kHashReadBytes> buffer{};
  std::uint64_t offset = 0;
  while (offset < file.value().size()) {
    const Result<std::size_t> read = file.value().read(offset, buffer);
    if (!read.ok()) return read.error();
    hash.value().add({buffer.data(), read.value()});
    offset += read.value();
  }
  result.size = file.value().size();
  result.sha256 = hash.value().hex();
  return {};
}

std::string_view outcomeName(const RunOutcome& outcome) {
  if (!outcome.error.empty()) return "failed";
  return outcome.dry_run ? "dry-run" : "published";
}

std::string resultDocument(const RunOutcome& outcome, double seconds) {
  Json packages = Json::array();
  for (const PackageResult& pkg : outcome.packages) {
    packages.push_back({{"file", pkg.file},
                        {"name", pkg.name},
                        {"version", pkg.version},
                        {"architecture", pkg.architecture},
                        {"size", pkg.size},
                        {"sha256", pkg.sha256}});
  }
  const Json document = {
      {"format", kResultFormat},
      {"outcome", outcomeName(outcome)},
      {"packages", std::move(packages)},
      {"repository", optionalText(outcome.repository)},
      {"publication", optionalText(outcome.publication)},
      {"requests", outcome.requests},
      {"seconds", seconds},
      {"check", checkJson(outcome)},
      {"error", outcome.error.empty() ? Json(nullptr) : Json(outcome.error)},
  };
  return outcome.redactor.redact(dumped(document)) + "\n";
}

std::string githubOutputs(const RunOutcome& outcome, std::string_view delimiter) {
  Json files = Json::array();
  for (const PackageResult& pkg : outcome.packages) files.push_back(pkg.file);
  const bool published = outcome.error.empty() && !outcome.dry_run;
  std::string lines = std::string("published=") + (published ? "true" : "false") + "\n";
  lines += "packages=" + dumped(files) + "\n";
  const std::string mark(delimiter);
  lines += "publication<<" + mark + "\n" + outcome.publication.value_or("") + "\n" + mark + "\n";
  return outcome.redactor.redact(lines);
}

std::string stepSummary(const RunOutcome& outcome) {
  std::string text = "### deb-publish: " + std::string(outcomeName(outcome)) + "\n\n";
  if (!outcome.packages.empty()) {
    text += "| Package file | Name | Version | Architecture |\n|---|---|---|---|\n";
    for (const PackageResult& pkg : outcome.packages) {
      text += "| " + cell(pkg.file) + " | " + cell(pkg.name) + " | " + cell(pkg.version) + " | " +
              cell(pkg.architecture) + " |\n";
    }
    text += "\n";
  }
  if (outcome.publication) {
    text += "Publication " + cell(*outcome.publication) + " of the repository " +
            cell(outcome.repository.value_or("")) + ".\n\n";
  }
  if (!outcome.error.empty()) text += "Error: " + cell(outcome.error) + "\n\n";
  return outcome.redactor.redact(text);
}

}  // namespace debpublish
