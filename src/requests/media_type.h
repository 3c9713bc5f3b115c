#pragma once

#include <string_view>

namespace debpublish {

// The media type of a resource of unknown type, found from its first bytes (at most
// limits::kSniffBytes) by the WHATWG MIME Sniffing rules for an unknown type, scriptable types
// included. Markup gives "text/html; charset=utf-8", XML "text/xml; charset=utf-8", a byte-order
// mark "text/plain" with the charset it names; text without a binary data byte gives "text/plain;
// charset=utf-8", anything else "application/octet-stream". An empty text gives "text/plain;
// charset=utf-8". Every signature of the standard is tried except its frame scan for MP3 without an
// ID3 tag.
std::string_view sniffMediaType(std::string_view first_bytes);

}  // namespace debpublish
