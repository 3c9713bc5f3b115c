// sniffMediaType: the first bytes of any file (at most 512, as the upload hands them over) give
// one of the known media types.
#include <algorithm>
#include <string_view>

#include "check.h"
#include "requests/media_type.h"

namespace {

constexpr std::string_view kKnown[] = {
    "application/octet-stream",
    "application/ogg",
    "application/pdf",
    "application/postscript",
    "application/vnd.ms-fontobject",
    "application/x-gzip",
    "application/x-rar-compressed",
    "application/zip",
    "audio/aiff",
    "audio/midi",
    "audio/mpeg",
    "audio/wave",
    "font/collection",
    "font/otf",
    "font/ttf",
    "font/woff",
    "font/woff2",
    "image/bmp",
    "image/gif",
    "image/jpeg",
    "image/png",
    "image/webp",
    "image/x-icon",
    "text/html; charset=utf-8",
    "text/plain; charset=utf-16be",
    "text/plain; charset=utf-16le",
    "text/plain; charset=utf-8",
    "text/xml; charset=utf-8",
    "video/avi",
    "video/mp4",
    "video/webm",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  // The sniffer looks at all it is given, so it gets what the upload gives it.
  const std::string_view bytes(reinterpret_cast<const char*>(data),
                               std::min<std::size_t>(size, 512));
  const std::string_view type = debpublish::sniffMediaType(bytes);
  fuzz::require(std::find(std::begin(kKnown), std::end(kKnown), type) != std::end(kKnown),
                "the media type is a known one");
  return 0;
}
