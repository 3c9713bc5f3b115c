#pragma once

#include <nlohmann/json.hpp>

#include "https_server/test_server.h"

namespace standin {

// `body` as a repository server writes JSON: each byte of a text that is no UTF-8 (a file name
// as it was uploaded) as U+FFFD.
inline std::string jsonOf(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An answer of `status` whose body is `body`, labelled as JSON, as a repository server answers.
inline testsupport::Reply jsonReply(int status, const nlohmann::json& body) {
  return testsupport::Reply{.status = status,
                            .headers = {{"Content-Type", "application/json; charset=utf-8"}},
                            .body = jsonOf(body)};
}

}  // namespace standin
