#include "requests/add_uploaded_files.h"

#include <nlohmann/json.hpp>

#include "client/answer_excerpt.h"
#include "util/clip.h"
#include "util/utf8.h"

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
  if (!nestsAtMost(item, kShownDepth)) return item.type_name();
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

}  // namespace

std::string addAnswerFailure(std::string_view answer, const Redactor& redactor) {
  const std::string repaired = repairUtf8(answer);
  const Json json = Json::parse(repaired, nullptr, false);
  if (json.is_discarded()) return {};
  const Json* failed_files = memberArray(json, "FailedFiles");
  if (failed_files == nullptr || failed_files->empty()) return {};
  const auto report = json.find("Report");
  const Json* warnings = report != json.end() ? memberArray(*report, "Warnings") : nullptr;
  bool cut = false;
  const std::string listing = warnings != nullptr && !warnings->empty()
                                  ? joined(*warnings, "; ", kExcerptWindow, cut)
                                  : joined(*failed_files, ", ", kExcerptWindow, cut);
  return "server added nothing: " +
         clipForMessage(cut ? redactor.redactPrefix(listing) : redactor.redact(listing));
}

Error addUploadedFiles(RepoClient& client, std::string_view repo, std::string_view upload_dir) {
  std::string path = "/api/repos/";
  path += repo;
  path += "/file/";
  path += upload_dir;
  return client.send("POST", path, {}, addAnswerFailure);
}

}  // namespace debpublish
