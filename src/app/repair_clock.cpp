/*
 * Calls the hook of the RepairClock that is set and otherwise falls back to the system, so time,
 * randomness and sleeping can each be replaced alone.
 */
#include "app/repair_clock.h"

#include <sys/random.h>
#include <unistd.h>

#include <thread>

namespace debpublish {

std::chrono::steady_clock::time_point clockNow(const RepairClock& repair_clock) {
  return repair_clock.now ? repair_clock.now() : std::chrono::steady_clock::now();
}

// From getrandom(2): std::random_device would tie the program to a newer C library.
std::uint32_t clockBits(const RepairClock& repair_clock) {
  if (repair_clock.random) return repair_clock.random();
  std::uint32_t bits = 0;
  // With GRND_NONBLOCK the call fails instead of blocking while the kernel's random pool is not
  // yet initialized.
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

void waitOn(const RepairClock& repair_clock, std::chrono::milliseconds delay) {
  if (repair_clock.wait) {
    repair_clock.wait(delay);
  } else {
    std::this_thread::sleep_for(delay);
  }
}

}  // namespace debpublish
