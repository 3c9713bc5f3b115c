#include "requests/add_uploaded_files.h"

#include <nlohmann/json.hpp>

#include "util/clip.h"

namespace debpublish {
namespace {

using Json = nlohmann::json;

// The array that `object` holds under `name`, or none.
const Json* memberArray(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(name);
  return member != object.end() && member->is_array() ? &*member : nullptr;
}

// The items of `array` joined with `separator`; a string as its text, any other value as its
// compact JSON text.
std::string joined(const Json& array, std::string_view separator) {
  std::string text;
  for (const Json& item : array) {
    if (!text.empty()) text += separator;
    text += item.is_string() ? item.get_ref<const std::string&>()
                             : item.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return text;
}

}  // namespace

std::string addAnswerFailure(std::string_view answer) {
  const Json json = Json::parse(answer.begin(), answer.end(), nullptr, false);
  if (json.is_discarded()) return {};
  const Json* failed_files = memberArray(json, "FailedFiles");
  if (failed_files == nullptr || failed_files->empty()) return {};
  const auto report = json.find("Report");
  const Json* warnings = report != json.end() ? memberArray(*report, "Warnings") : nullptr;
  const std::string listing = warnings != nullptr && !warnings->empty()
                                  ? joined(*warnings, "; ")
                                  : joined(*failed_files, ", ");
  return "server added nothing: " + clipForMessage(listing);
}

Error addUploadedFiles(RepoClient& client, std::string_view repo, std::string_view upload_dir) {
  std::string path = "/api/repos/";
  path += repo;
  path += "/file/";
  path += upload_dir;
  return client.send("POST", path, {}, addAnswerFailure);
}

}  // namespace debpublish
