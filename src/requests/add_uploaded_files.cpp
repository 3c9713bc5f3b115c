#include "requests/add_uploaded_files.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "requests/routes.h"
#include "requests/server_task.h"
#include "util/json_answer.h"
#include "util/quote.h"

namespace debpublish {
namespace {

using Json = nlohmann::json;

// The array that `object` holds under `name`, or none.
const Json* memberArray(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(name);
  return member != object.end() && member->is_array() ? &*member : nullptr;
}

// Whether `value` nests at most `depth` levels of arrays and objects; looks no deeper.
bool nestsAtMost(const Json& value, int depth) {
  if (!value.is_structured()) return true;
  if (depth == 0) return false;
  for (const Json& item : value) {
    if (!nestsAtMost(item, depth - 1)) return false;
  }
  return true;
}

std::string itemText(const Json& item) {
  if (item.is_string()) return item.get_ref<const std::string&>();
  if (!nestsAtMost(item, limits::kShownDepth)) return item.type_name();
  return item.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The items of `array` joined with `separator`, as far as they fit in `limit` bytes; `cut` tells
// whether anything was left out.
std::string joined(const Json& array, std::string_view separator, std::size_t limit, bool& cut) {
  std::string text;
  cut = false;
  for (const Json& item : array) {
    if (!text.empty()) text += separator;
    text += itemText(item);
    if (text.size() > limit) {
      text.resize(limit);
      cut = true;
      break;
    }
  }
  return text;
}

// A text from the answer as a message shows it: its secrets hidden (one that `cut` ended in the
// middle of too), clipped, quoted when it is not plain.
std::string shown(std::string_view text, bool cut, const Redactor& redactor) {
  return shownPlainOrQuoted(cut ? redactor.redactPrefix(text) : redactor.redact(text));
}

// The packages that `warnings` name as in conflict ("... conflict in package REF"), joined with
// ", ", as far as they fit in `limit` bytes; `cut` tells whether anything was left out.
std::string conflictsIn(const Json& warnings, std::size_t limit, bool& cut) {
  constexpr std::string_view kConflict = "conflict in package ";
  Json refs = Json::array();
  for (const Json& warning : warnings) {
    if (!warning.is_string()) continue;
    const std::string& text = warning.get_ref<const std::string&>();
    const std::size_t at = text.find(kConflict);
    if (at != std::string::npos) refs.push_back(text.substr(at + kConflict.size()));
  }
  return joined(refs, ", ", limit, cut);
}

std::string failureIn(const Json& json, const Redactor& redactor) {
  if (json.is_discarded()) return {};
  const Json* failed_files = memberArray(json, "FailedFiles");
  if (failed_files == nullptr || failed_files->empty()) return {};
  const auto report = json.find("Report");
  const bool has_report = report != json.end();
  const Json* warnings = has_report ? memberArray(*report, "Warnings") : nullptr;
  const Json* added = has_report ? memberArray(*report, "Added") : nullptr;
  bool cut = false;
  if (warnings != nullptr) {
    const std::string conflicts = conflictsIn(*warnings, limits::kExcerptWindow, cut);
    if (!conflicts.empty()) {
      return "the repository already holds " + shown(conflicts, cut, redactor) +
             " with other content: raise the version, or set PLUGIN_REPLACE=true to replace it";
    }
  }
  const std::string listing = warnings != nullptr && !warnings->empty()
                                  ? joined(*warnings, "; ", limits::kExcerptWindow, cut)
                                  : joined(*failed_files, ", ", limits::kExcerptWindow, cut);
  const bool added_some = added != nullptr && !added->empty();
  return std::string(added_some ? "server added only some files: " : "server added nothing: ") +
         shown(listing, cut, redactor);
}

// Why the packages an add named cannot be checked, or the empty text.
std::string uncheckableRefs(const std::vector<std::string>& refs, const Redactor& redactor) {
  if (refs.empty()) return "server named no added package to check";
  if (refs.size() > limits::kAddedRefs) {
    return "server named more than " + std::to_string(limits::kAddedRefs) + " added packages";
  }
  for (const std::string& ref : refs) {
    if (isPackageRef(ref)) continue;
    const std::string_view window = std::string_view(ref).substr(0, limits::kExcerptWindow);
    const std::string text = shown(window, window.size() < ref.size(), redactor);
    if (ref.size() > limits::kPackageRef) {
      return "server named an added package longer than " + std::to_string(limits::kPackageRef) +
             " bytes: " + text;
    }
    return "server named an added package that is no NAME_VERSION_ARCH reference: " + text;
  }
  return {};
}

// REF of an item "REF added" of "Report"'s "Added"; empty for any other item.
std::string_view addedRefOf(const Json& item) {
  constexpr std::string_view kAdded = " added";
  if (!item.is_string()) return {};
  const std::string_view text = item.get_ref<const std::string&>();
  if (text.size() <= kAdded.size() || !text.ends_with(kAdded)) return {};
  return text.substr(0, text.size() - kAdded.size());
}

// Calls `take` with REF of each string "REF added" in "Report"'s "Added" of `json`, in order, for
// as long as it returns true.
template <typename Take>
void forEachAddedRef(const Json& json, Take take) {
  const auto report = json.find("Report");
  const Json* added = report != json.end() ? memberArray(*report, "Added") : nullptr;
  if (added == nullptr) return;
  for (const Json& item : *added) {
    const std::string_view ref = addedRefOf(item);
    if (!ref.empty() && !take(ref)) return;
  }
}

std::vector<std::string> refsIn(const Json& json) {
  std::vector<std::string> refs;
  forEachAddedRef(json, [&refs](std::string_view ref) {
    if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.emplace_back(ref);
    return refs.size() <= limits::kAddedRefs;
  });
  return refs;
}

// Whether the add answer's `ref` (NAME_VERSION_ARCH) names the package file `pkg`: `pkg` without
// its extension, compared with `ref` as it is and with an epoch ("1:") dropped from its version,
// since a package's file name leaves the epoch out.
bool refNamesFile(std::string_view ref, std::string_view pkg) {
  const std::string_view stem = pkg.substr(0, std::min(pkg.rfind('.'), pkg.size()));
  if (ref == stem) return true;
  const std::size_t version = ref.find('_');
  if (version == std::string_view::npos) return false;
  const std::size_t colon = ref.find_first_not_of("0123456789", version + 1);
  if (colon == version + 1 || colon == std::string_view::npos || ref[colon] != ':') return false;
  return ref.substr(0, version + 1) == stem.substr(0, version + 1) &&
         ref.substr(colon + 1) == stem.substr(std::min(version + 1, stem.size()));
}

// Joins `name` to `list` with ", ", as far as it fits in limits::kExcerptWindow bytes; `cut` tells
// whether anything was left out.
void joinedClipped(std::string& list, std::string_view name, bool& cut) {
  if (cut) return;
  if (!list.empty()) list += ", ";
  list += name;
  if (list.size() > limits::kExcerptWindow) {
    list.resize(limits::kExcerptWindow);
    cut = true;
  }
}

// Whether the names of the answer are exactly the package files `pkgs`: looks at all of them,
// however many there are, holding a mark for each package alone.
std::string notAsUploadedIn(const Json& json, std::span<const std::string> pkgs,
                            const Redactor& redactor, bool may_name_none = false) {
  std::vector<bool> named(pkgs.size(), false);
  std::string others;
  bool others_cut = false;
  bool names_any = false;
  forEachAddedRef(json, [&](std::string_view ref) {
    names_any = true;
    bool uploaded = false;
    for (std::size_t i = 0; i < pkgs.size(); ++i) {
      if (refNamesFile(ref, pkgs[i])) named[i] = uploaded = true;
    }
    if (!uploaded) joinedClipped(others, ref, others_cut);
    return true;
  });
  // A file of another name holds a package that only the server, which reads the file, knows.
  const bool named_by_file = std::all_of(pkgs.begin(), pkgs.end(), [](const std::string& pkg) {
    return isPackageRef(std::string_view(pkg).substr(0, pkg.rfind('.')));
  });
  if (may_name_none && (!names_any || !named_by_file)) return {};
  std::string missing, missing_stems, stems;
  std::size_t count = 0;
  for (std::size_t i = 0; i < pkgs.size(); ++i) {
    const std::string_view stem = std::string_view(pkgs[i]).substr(0, pkgs[i].rfind('.'));
    stems += (stems.empty() ? "" : ", ") + std::string(stem);
    if (named[i]) continue;
    missing += (missing.empty() ? "" : ", ") + pkgs[i];
    missing_stems += (missing_stems.empty() ? "" : ", ") + std::string(stem);
    ++count;
  }
  if (!others.empty()) {
    const std::string added = "server added " + shown(others, others_cut, redactor);
    if (count == 0) return added + " besides the uploaded " + shownPlainOrQuoted(stems);
    return added + ", not the uploaded " + shownPlainOrQuoted(missing_stems);
  }
  if (count == 0) return {};
  return "server added only " + std::to_string(pkgs.size() - count) + " of " +
         std::to_string(pkgs.size()) + " packages; not added: " + shownPlainOrQuoted(missing);
}

// How far joined() goes through the items of an array: their texts and separators as they are
// shown, up to the first that ends beyond `limit` bytes.
class ShownItems {
 public:
  explicit ShownItems(std::string_view separator) : separator_(separator) {}
  // Whether joined() reaches the next item, whose text `text_of` gives; counts it when it does.
  template <typename TextOf>
  bool take(TextOf text_of) {
    if (shown_ > limits::kExcerptWindow) return false;
    if (shown_ > 0) shown_ += separator_.size();
    shown_ += text_of().size();
    return true;
  }

 private:
  std::string_view separator_;
  std::size_t shown_ = 0;
};

// Keeps of an add answer only what failureIn, refsIn and notAsUploadedIn (for `pkgs`) read of it,
// so that an answer of any length is held only that far: of the top object the members FailedFiles
// and Report, of Report its Warnings and Added; of FailedFiles and Warnings the items that their
// joined texts reach, and of Warnings the conflicts that conflictsIn's text reaches; of Added its
// first item, each that names a package first as far as refsIn takes them, and each that names
// one of `pkgs`.
class AddAnswerKeep {
 public:
  explicit AddAnswerKeep(std::span<const std::string> pkgs) : pkgs_(pkgs) {}

  bool operator()(int depth, nlohmann::json::parse_event_t event, Json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    path_.follow(depth, event, parsed);
    if (path_.at({}) || path_.within({"FailedFiles", "[]"}) ||
        path_.within({"Report", "Warnings", "[]"}) || path_.within({"Report", "Added", "[]"})) {
      return true;
    }
    if (path_.at({"FailedFiles"}) || path_.at({"Report"}) || path_.at({"Report", "Warnings"}) ||
        path_.at({"Report", "Added"})) {
      if (event == Event::array_start) restart();
      return true;
    }
    const bool whole =
        event == Event::value || event == Event::object_end || event == Event::array_end;
    if (path_.at({"FailedFiles", "[]"})) {
      return !whole || failed_.take([&parsed] { return itemText(parsed); });
    }
    if (path_.at({"Report", "Warnings", "[]"})) return !whole || keepWarning(parsed);
    if (path_.at({"Report", "Added", "[]"})) return !whole || keepAdded(parsed);
    return false;
  }

 private:
  // An array of the answer begins again: a member given twice stands for the last one.
  void restart() {
    if (path_.at({"FailedFiles"})) failed_ = ShownItems(", ");
    if (path_.at({"Report", "Warnings"})) {
      warnings_ = ShownItems("; ");
      conflicts_ = ShownItems(", ");
    }
    if (path_.at({"Report", "Added"})) {
      added_ = 0;
      refs_.clear();
    }
  }

  bool keepWarning(const Json& warning) {
    constexpr std::string_view kConflict = "conflict in package ";
    bool keep = warnings_.take([&warning] { return itemText(warning); });
    if (!warning.is_string()) return keep;
    const std::string_view text = warning.get_ref<const std::string&>();
    const std::size_t at = text.find(kConflict);
    if (at != std::string_view::npos) {
      keep = conflicts_.take([&] { return text.substr(at + kConflict.size()); }) || keep;
    }
    return keep;
  }

  bool keepAdded(const Json& item) {
    bool keep = added_++ == 0;
    const std::string_view ref = addedRefOf(item);
    if (ref.empty()) return keep;
    if (refs_.size() <= limits::kAddedRefs &&
        std::find(refs_.begin(), refs_.end(), ref) == refs_.end()) {
      refs_.emplace_back(ref);
      keep = true;
    }
    return keep || std::any_of(pkgs_.begin(), pkgs_.end(),
                               [ref](const std::string& pkg) { return refNamesFile(ref, pkg); });
  }

  std::span<const std::string> pkgs_;
  JsonPath path_;
  ShownItems failed_{", "};
  ShownItems warnings_{"; "};
  ShownItems conflicts_{", "};
  std::size_t added_ = 0;
  std::vector<std::string> refs_;  // as refsIn collects them
};

// The add answer as far as failureIn, refsIn and notAsUploadedIn for `pkgs` read it
// (AddAnswerKeep).
Result<Json> readAddAnswer(std::string_view answer, std::span<const std::string> pkgs) {
  return readJsonAnswer(answer, AddAnswerKeep(pkgs));
}

// Sends the add as `request` asks and checks its answer: the failure that it shows; with `named`,
// whether the packages that it names can be checked, which then go into `named`; whether it names
// exactly the request's `pkgs` (or, with its `may_name_none`, none at all).
Error sendAdd(RepoClient& client, std::string_view repo, std::string_view upload_dir,
              const AddRequest& request, std::vector<std::string>* named) {
  const std::span<const std::string> pkgs = request.pkgs;
  const bool may_name_none = request.may_name_none;
  const auto check = [pkgs, may_name_none, named](std::string_view answer,
                                                  const Redactor& redactor) {
    const Result<Json> read = readAddAnswer(answer, pkgs);
    if (!read.ok()) return read.error();
    const Json& json = read.value();
    if (std::string failure = failureIn(json, redactor); !failure.empty()) return failure;
    if (named != nullptr) {
      std::vector<std::string> refs = refsIn(json);
      if (std::string cause = uncheckableRefs(refs, redactor); !cause.empty()) return cause;
      *named = std::move(refs);
    }
    return pkgs.empty() ? std::string()
                        : redactor.redact(notAsUploadedIn(json, pkgs, redactor, may_name_none));
  };
  return client.send(
      Method::Post,
      addFilesPath(repo, upload_dir, {.replace = request.replace, .as_task = request.as_task}),
      {.check = check,
       .outcome = request.outcome,
       .follow = request.as_task ? taskFollower(client) : AnswerFollow()});
}

// The bytes that each part of a package reference may hold.
bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool inName(char c) { return isLowerOrDigit(c) || c == '+' || c == '-' || c == '.'; }
bool inVersion(char c) { return inName(c) || (c >= 'A' && c <= 'Z') || c == '~' || c == ':'; }
bool inArchitecture(char c) { return isLowerOrDigit(c) || c == '-'; }

bool isPart(std::string_view part, bool (*allowed)(char)) {
  return !part.empty() && std::all_of(part.begin(), part.end(), allowed);
}

}  // namespace

bool isPackageName(std::string_view part) { return isPart(part, inName); }
bool isPackageVersion(std::string_view part) { return isPart(part, inVersion); }
bool isArchitecture(std::string_view part) { return isPart(part, inArchitecture); }

bool isPackageRef(std::string_view ref) {
  if (ref.size() > limits::kPackageRef) return false;
  const std::size_t first = ref.find('_');
  const std::size_t last = ref.rfind('_');
  if (first == std::string_view::npos || first == last) return false;
  return isPackageName(ref.substr(0, first)) &&
         isPackageVersion(ref.substr(first + 1, last - first - 1)) &&
         isArchitecture(ref.substr(last + 1));
}

std::string addAnswerFailure(std::string_view answer, const Redactor& redactor) {
  const Result<Json> read = readAddAnswer(answer, {});
  return read.ok() ? failureIn(read.value(), redactor) : read.error();
}

std::vector<std::string> addedRefs(std::string_view answer) {
  const Result<Json> read = readAddAnswer(answer, {});
  return read.ok() ? refsIn(read.value()) : std::vector<std::string>();
}

std::string packagesNotAsUploaded(std::string_view answer, std::span<const std::string> pkgs,
                                  const Redactor& redactor) {
  if (pkgs.empty()) return {};
  const Result<Json> read = readAddAnswer(answer, pkgs);
  return read.ok() ? notAsUploadedIn(read.value(), pkgs, redactor) : read.error();
}

Error addUploadedFiles(RepoClient& client, std::string_view repo, std::string_view upload_dir,
                       const AddRequest& request) {
  return sendAdd(client, repo, upload_dir, request, nullptr);
}

Result<std::vector<std::string>> addUploadedFilesListingAdded(RepoClient& client,
                                                              std::string_view repo,
                                                              std::string_view upload_dir,
                                                              const AddRequest& request) {
  std::vector<std::string> added;
  if (Error error = sendAdd(client, repo, upload_dir, request, &added); !error.empty()) {
    return Failure{std::move(error)};
  }
  return added;
}

}  // namespace debpublish
