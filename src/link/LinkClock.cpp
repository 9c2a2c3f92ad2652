/*
 * Times real-port waits with the steady clock, which setting the system time does not move, and
 * sleeps the calling thread.
 */
#include "link/LinkClock.h"

#include <chrono>
#include <thread>

namespace quelmix {

namespace {
class SteadyClock final : public LinkClock {
public:
  std::uint64_t nowMicros() override {
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void sleep(std::uint64_t micros) override { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }
};
}  // namespace

LinkClock& steadyLinkClock() {
  // Built on the first call, then shared.
  static SteadyClock clock;
  return clock;
}

}  // namespace quelmix
