#include "request_log.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "multipart.h"

namespace standin {
namespace {

using Json = nlohmann::json;

// The most bytes of a target or a body that one log line shows.
constexpr size_t kShownBytes = 512;

// At most kShownBytes of `text`, with every byte outside printable ASCII written as \xNN, so that
// a line of the log stays one line of readable text.
std::string shown(std::string_view text) {
  std::string line;
  for (const char c : text.substr(0, kShownBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      line += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      line += escape;
    }
  }
  return line;
}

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
  Json json = Json::parse(request.body, nullptr, false);
  if (json.is_discarded()) return " (" + std::to_string(request.body.size()) + " bytes)";
  maskPassphrases(json);
  return " " + shown(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

std::string logLine(const testsupport::RecordedRequest& request, const testsupport::Reply& reply) {
  return request.method + " " + shown(request.target) + " " + request.protocol + " -> " +
         std::to_string(reply.status) + bodyText(request);
}

}  // namespace standin
