#include "request_log.h"

#include <nlohmann/json.hpp>

#include "multipart.h"
#include "util/clip.h"

namespace standin {
namespace {

using Json = nlohmann::json;

void maskPassphrases(Json& value) {
  if (value.is_object()) {
    for (auto& [name, member] : value.items()) {
      if (name == "Passphrase") {
        member = "***";
      } else {
        maskPassphrases(member);
      }
    }
  } else if (value.is_array()) {
    for (Json& item : value) maskPassphrases(item);
  }
}

std::string bodyText(const testsupport::RecordedRequest& request) {
  if (request.body.empty()) return {};
  const std::string content_type = request.header("Content-Type").value_or("");
  const FormParts form = parseFormData(content_type, request.body);
  if (form.error.empty()) {
    std::string text;
    for (const FormPart& part : form.parts) {
      if (part.file_name.empty()) continue;
      text += "; file " + part.file_name + ", " + part.content_type + ", " +
              std::to_string(part.content.size()) + " bytes";
    }
    return text;
  }
  Json json = Json::parse(request.body, nullptr, false);
  if (json.is_discarded()) return " (" + std::to_string(request.body.size()) + " bytes)";
  maskPassphrases(json);
  return " " +
         debpublish::clipForMessage(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

std::string logLine(const testsupport::RecordedRequest& request, const testsupport::Reply& reply) {
  return request.method + " " + debpublish::clipForMessage(request.target) + " " +
         request.protocol + " -> " + std::to_string(reply.status) + bodyText(request);
}

}  // namespace standin
