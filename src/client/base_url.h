#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// Checks the text for the server's base URL and gives it with every trailing "/" removed, the
// form that ClientConfig::base_url holds. Fails with a cause, without the text itself: "must be
// an https URL", "must name a host", "must not hold user information", "has an invalid host",
// "must not hold a query", "must not hold a fragment", "has an invalid port", or splitUrl's cause.
Result<std::string> checkBaseUrl(std::string_view text);

}  // namespace debpublish
