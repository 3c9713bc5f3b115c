#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace debpublish {

// "60 minutes", "1 second", "1500 ms": whole minutes, else whole seconds, else milliseconds.
std::string durationText(std::chrono::milliseconds duration);

// "64 MiB", "1 KiB", "100 bytes": whole mebibytes, else whole kibibytes, else bytes.
std::string byteSizeText(std::size_t size);

// "0 B", "512 B", "1.5 KiB", "64.0 MiB", "1.2 GiB": a size as it is, in binary units.
std::string humanSize(double bytes);

// "0.31 s": seconds with two decimals.
std::string secondsText(double seconds);

// "12 s", "1 min", "4 min 12 s": whole minutes and seconds of a time spent.
std::string elapsedText(std::chrono::milliseconds elapsed);

}  // namespace debpublish
