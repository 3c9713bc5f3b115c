#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/repair_decision.h"

namespace debpublish {

// The time of a run's repair: what picks and makes its waits before a repeat, the clock its
// budget is measured on, and who hears of each decision.
struct RepairClock {
  // Random bits that pick the wait; empty: the system's random source.
  std::function<std::uint32_t()> random{};
  // Waits that long; empty: the thread sleeps.
  std::function<void(std::chrono::milliseconds)> wait{};
  // The time that the repair budget is measured on; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now{};
  // Called with what the run saw and what it decided, before it acts on the decision; the
  // request log of PLUGIN_DEBUG hears the decisions this way too.
  std::function<void(const RoundSeen&, const RepairDecision&)> decided{};
};

// The time of `repair_clock` (the steady clock when it has none), the bits that pick its waits
// (from the system's random source, or the steady clock's count when that has none at once, when it
// has none), and its wait (the thread sleeps when it has none).
std::chrono::steady_clock::time_point clockNow(const RepairClock& repair_clock);
std::uint32_t clockBits(const RepairClock& repair_clock);
void waitOn(const RepairClock& repair_clock, std::chrono::milliseconds delay);

// The run's first failure that a repeat answers, a read that met a restart or a failed round:
// the one moment that limits::kRepairBudget counts from for the repeats of both kinds.
class FirstFailure {
 public:
  // Takes `now` for the first failure when none was taken yet.
  void mark(std::chrono::steady_clock::time_point now) {
    if (!at_) at_ = now;
  }
  // The time from the first failure to `now`; zero while there was none.
  std::chrono::milliseconds since(std::chrono::steady_clock::time_point now) const {
    return at_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *at_)
               : std::chrono::milliseconds(0);
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> at_{};
};

}  // namespace debpublish
