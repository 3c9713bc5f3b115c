/*
 * Turns one hop's fields into a libcurl header list, building all the lines first and then
 * appending those that are not empty.
 */
#include "client/request_headers.h"

#include <string>

namespace debpublish {

bool requestHeaders(const Hop& hop, const Body& body, std::string_view user_agent,
                    std::string_view authorization, CurlSlist& headers) {
  // A name with nothing after its colon makes libcurl drop its own header of that name; an empty
  // string means no line.
  const std::string lines[] = {
      "Host: " + hop.url.hostPort(),
      "User-Agent: " + std::string(user_agent),
      "Accept:",
      "Expect:",
      "Accept-Encoding: gzip",
      body.content_type.empty() ? std::string("Content-Type:")
                                : "Content-Type: " + body.content_type,
      hop.with_authorization ? "Authorization: " + std::string(authorization) : std::string(),
      hop.referer.empty() ? std::string() : "Referer: " + hop.referer,
  };
  for (const std::string& line : lines) {
    if (!line.empty() && !appendHeader(headers, line.c_str())) return false;
  }
  return true;
}

}  // namespace debpublish
