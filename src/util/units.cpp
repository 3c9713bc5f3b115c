#include "util/units.h"

namespace debpublish {
namespace {

std::string counted(long long amount, const char* unit) {
  return std::to_string(amount) + " " + unit + (amount == 1 ? "" : "s");
}

}  // namespace

std::string durationText(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  if (ms % 60'000 == 0 && ms != 0) return counted(ms / 60'000, "minute");
  if (ms % 1'000 == 0) return counted(ms / 1'000, "second");
  return std::to_string(ms) + " ms";
}

std::string byteSizeText(std::size_t size) {
  constexpr std::size_t kKiB = 1024;
  if (size != 0 && size % (kKiB * kKiB) == 0) return std::to_string(size / (kKiB * kKiB)) + " MiB";
  if (size != 0 && size % kKiB == 0) return std::to_string(size / kKiB) + " KiB";
  return counted(static_cast<long long>(size), "byte");
}

}  // namespace debpublish
