/*
 * Turns durations and byte counts into short texts for people. durationText and byteSizeText lose
 * nothing, since they take a larger unit only when it divides the value evenly; the others round
 * or cut off.
 */
#include "util/units.h"

#include <cstdio>
#include <iterator>

namespace debpublish {
namespace {

std::string counted(long long amount, const char* unit) {
  return std::to_string(amount) + " " + unit + (amount == 1 ? "" : "s");
}

}  // namespace

std::string durationText(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  // Zero divides evenly too, so it is kept out here and becomes "0 seconds"; 90'000 ms gives "90
  // seconds".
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

std::string humanSize(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // Stops at the last unit, so a huge size grows the number instead of running past the array.
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f %s", bytes, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string elapsedText(std::chrono::milliseconds elapsed) {
  // The cast drops the fraction: 252'900 ms is 252 s, so "4 min 12 s".
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const long long minutes = seconds / 60;
  if (minutes == 0) return std::to_string(seconds) + " s";
  std::string text = std::to_string(minutes) + " min";
  if (seconds % 60 != 0) text += " " + std::to_string(seconds % 60) + " s";
  return text;
}

}  // namespace debpublish
