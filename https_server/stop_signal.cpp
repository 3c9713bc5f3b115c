/*
 * Turns an eventfd's counter into a wake-up that poll can see: raise() adds one to it, and since
 * the waits only poll it, it stays readable for all of them. waitFor() puts this descriptor in
 * front of the caller's own, while pause() polls it alone against a deadline.
 */
#include "https_server/stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace testsupport {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::raise() const {
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
}

bool StopSignal::waitFor(std::span<pollfd> watched) const {
  std::vector<pollfd> entries{{fd_.get(), POLLIN, 0}};
  entries.insert(entries.end(), watched.begin(), watched.end());
  for (;;) {
    const int ready = ::poll(entries.data(), entries.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    // The stop wins even when a watched descriptor is ready too, and the caller's revents are then
    // left untouched.
    if (ready < 0 || entries[0].revents != 0) return false;
    for (size_t i = 0; i < watched.size(); ++i) watched[i].revents = entries[i + 1].revents;
    return true;
  }
}

bool StopSignal::waitFor(int fd, short events) const {
  pollfd entry{fd, events, 0};
  return waitFor(std::span(&entry, 1));
}

bool StopSignal::pause(std::chrono::milliseconds duration) const {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  pollfd entry{fd_.get(), POLLIN, 0};
  for (;;) {
    // Rounded up, so that 0.4 ms left becomes a 1 ms poll and not an early return.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // The cap keeps the count within an int: a 150 s pause polls for 60, 60 and about 30 s.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (ready > 0 || (ready < 0 && errno != EINTR)) return false;
  }
}

}  // namespace testsupport
