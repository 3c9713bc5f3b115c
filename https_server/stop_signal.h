#pragma once

#include <poll.h>

#include <chrono>
#include <span>

#include "https_server/fd.h"

namespace testsupport {

// A one-way stop flag that every blocking wait of a server also polls, so raising it wakes all of
// them at once. Once raised it stays raised (the eventfd is never read).
class StopSignal {
 public:
  StopSignal();

  // Whether the eventfd could be made; a signal without one never wakes anything.
  bool valid() const { return fd_.isOpen(); }
  void raise() const;

  // Waits until one of `watched` reports an event, with the results in their revents. Returns
  // false once the stop is raised or when poll fails.
  bool waitFor(std::span<pollfd> watched) const;

  // Waits until `fd` reports one of `events` (or an error or hang-up).
  bool waitFor(int fd, short events) const;

  // Sleeps for `duration`; returns false when the stop is raised before it ends.
  bool pause(std::chrono::milliseconds duration) const;

 private:
  Fd fd_;
};

}  // namespace testsupport
