#pragma once
#include <cstdint>

namespace quelmix {

// Where the link's waits on a real port take their time from. The link uses it only on a
// RealTime() port; tests hand it a clock of their own, so no test sleeps.
class LinkClock {
public:
  virtual ~LinkClock() = default;
  // Microseconds from any fixed start; never goes back.
  virtual std::uint64_t nowMicros() = 0;
  virtual void sleep(std::uint64_t micros) = 0;
};

// The machine's monotonic clock and the thread's own sleep.
LinkClock& steadyLinkClock();

}  // namespace quelmix
