#pragma once

#include <optional>
#include <string>

#include "client/repo_client.h"
#include "client/url.h"

namespace debpublish {

// One request of a redirect chain.
struct Hop {
  Method method = Method::Get;     // as the chain's rules make it: see nextHop
  bool with_body = false;          // the request carries the caller's body
  bool with_authorization = true;  // the request carries the Authorization header
  Url url{};
  std::string referer{};  // "" for the first request
};

// What follows a response in a chain.
struct Redirect {
  enum class Kind { Final, Follow, Fail };
  Kind kind = Kind::Final;
  Hop next{};               // Follow: the next request
  std::string error_url{};  // Fail: the URL that the error names (a Url::redacted() text)
  std::string cause{};      // Fail: the cause
};

// Decides what follows the response `status` (with its Location header, when it has one) to the
// `count`-th request (1-based) of a chain whose current request is `current`. A 307 or 308 keeps
// the method and the body; a 301, 302 or 303 makes the next request a GET without body. A body
// that `holds_secret` is taken along a 307 or 308 only where Authorization goes; elsewhere the
// chain fails. A target that is no https URL fails the chain.
Redirect nextHop(const Hop& current, int count, int status,
                 const std::optional<std::string>& location, bool body_holds_secret = false);

}  // namespace debpublish
