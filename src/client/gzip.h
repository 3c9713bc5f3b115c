#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// Decodes a gzip stream (one or more members). The error is a cause text starting "gzip: ", such
// as "gzip: invalid header", "gzip: unexpected end of stream", or "gzip: " + zlib's message.
// Trailing bytes after a complete member that are not another member are an error too. Decoding
// stops, with no error, as soon as the decoded text holds more than `limit` bytes: a caller tells
// a stream that decodes to more than it wants by the size of what it gets.
Result<std::string> gunzip(std::string_view compressed, std::size_t limit);

}  // namespace debpublish
