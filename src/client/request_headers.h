#pragma once

#include <string_view>

#include "client/body.h"
#include "client/curl_handle.h"
#include "client/redirect.h"

namespace debpublish {

// Fills `headers` with the header lines of one request of a chain: Host (the URL's authority as
// written, port included), User-Agent, Accept-Encoding gzip, the body's Content-Type, and
// Authorization (`authorization` as its value) and Referer where the hop carries them. libcurl's
// own Accept, Expect and default Content-Type are removed. Fails only when memory runs out.
bool requestHeaders(const Hop& hop, const Body& body, std::string_view user_agent,
                    std::string_view authorization, CurlSlist& headers);

}  // namespace debpublish
