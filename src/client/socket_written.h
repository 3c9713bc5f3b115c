#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>

namespace debpublish {

// How many bytes the kernel has taken from the writer of a TCP socket so far: those the peer
// acknowledged and those still queued. It grows with every write, whatever the writer holds back;
// nullopt when the kernel does not tell.
std::optional<std::uint64_t> socketWritten(curl_socket_t socket);

}  // namespace debpublish
