#include "client/redirect.h"

#include "util/ascii.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {

namespace {

Redirect fail(std::string error_url, std::string cause) {
  Redirect redirect;
  redirect.kind = Redirect::Kind::Fail;
  redirect.error_url = std::move(error_url);
  redirect.cause = std::move(cause);
  return redirect;
}

// Whether the target is the same host as the origin, or one of its subdomains.
bool sameHostOrSubdomain(const Url& target, const Url& origin) {
  const std::string target_name = target.hostname();
  const std::string origin_name = origin.hostname();
  return target_name == origin_name || target_name.ends_with("." + origin_name);
}

}  // namespace

Redirect nextHop(const Hop& current, int count, int status,
                 const std::optional<std::string>& location, bool body_holds_secret) {
  const bool keeps_method = status == 307 || status == 308;
  if (!keeps_method && status != 301 && status != 302 && status != 303) return {};
  if (!location) {
    if (keeps_method) return {};
    return fail(current.url.redacted(),
                std::to_string(status) + " response missing Location header");
  }
  Result<Url> resolved = resolveReference(current.url, *location);
  if (!resolved.ok()) {
    return fail(current.url.redacted(), "failed to parse Location header " +
                                            shownQuoted(*location) + ": " + resolved.error());
  }
  Url& target = resolved.value();
  if (count >= limits::kRedirects) {
    return fail(target.redacted(),
                "stopped after " + std::to_string(limits::kRedirects) + " redirects");
  }
  if (asciiLower(target.scheme) != "https") {
    return fail(current.url.redacted(),
                "refusing redirect to non-https URL " + shownQuoted(target.redacted()));
  }
  Redirect redirect;
  redirect.kind = Redirect::Kind::Follow;
  Hop& next = redirect.next;
  next.method = keeps_method ? current.method : Method::Get;
  next.with_body = keeps_method && current.with_body;
  next.with_authorization = current.with_authorization &&
                            sameHostOrSubdomain(target, current.url) &&
                            target.effectivePort() == current.url.effectivePort();
  if (next.with_body && body_holds_secret && !next.with_authorization) {
    return fail(current.url.redacted(), "refusing to send the request body to another host " +
                                            shownQuoted(target.hostPort()));
  }
  next.referer = current.url.requestUrl();
  next.url = std::move(target);
  return redirect;
}

}  // namespace debpublish
