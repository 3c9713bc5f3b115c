#pragma once

#include <nlohmann/json.hpp>

#include "https_server/test_server.h"

namespace standin {

// An answer of `status` whose body is `body`, labelled as JSON, as a repository server answers.
inline testsupport::Reply jsonReply(int status, const nlohmann::json& body) {
  return testsupport::Reply{.status = status,
                            .headers = {{"Content-Type", "application/json; charset=utf-8"}},
                            .body = body.dump()};
}

}  // namespace standin
