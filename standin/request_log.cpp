/*
 * Builds the log line of one request from its head, the reply's status and a summary of the body,
 * whose form depends on whether it was a multipart upload, JSON or something else.
 */
#include "request_log.h"

#include <nlohmann/json.hpp>

#include "multipart.h"
#include "util/quote.h"

namespace standin {
namespace {

using Json = nlohmann::json;

void maskPassphrases(Json& value) {
  if (value.is_object()) {
    for (auto& [name, member] : value.items()) {
      if (name == "Passphrase") {
        // Replaces the whole value, whether a string or a nested object.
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
  // The cast gives null when there is no sink or one of another type; the body is then looked for
  // in the request itself.
  if (const auto* form = dynamic_cast<const FormReader*>(request.body_sink.get())) {
    std::string text;
    for (const FormPart& part : form->parts()) {
      if (part.file_name.empty()) continue;
      text += "; file " + part.file_name + ", " + part.content_type + ", " +
              std::to_string(part.size) + " bytes";
    }
    return text;
  }
  if (request.body.empty()) return {};
  // With exceptions off, text that is not JSON comes back as a discarded value.
  Json json = Json::parse(request.body, nullptr, false);
  if (json.is_discarded()) return " (" + std::to_string(request.body.size()) + " bytes)";
  // Masked before the text is made and clipped.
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
