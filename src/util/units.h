#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace debpublish {

// "60 minutes", "1 second", "1500 ms": whole minutes, else whole seconds, else milliseconds.
std::string durationText(std::chrono::milliseconds duration);

// "64 MiB", "1 KiB", "100 bytes": whole mebibytes, else whole kibibytes, else bytes.
std::string byteSizeText(std::size_t size);

}  // namespace debpublish
