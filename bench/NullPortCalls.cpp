// Kept apart from the do-nothing port itself: in this file no implementation of Port is known,
// so the calls below cannot be devirtualised, speculatively or otherwise, and stay real calls.
#include "BenchHarness.h"
#include "NullPort.h"

namespace quelmix::bench {

void CallNullPort(std::uint64_t calls) {
  Port* port = &NullPort();
  std::uint8_t sink = 0;
  for (std::uint64_t i = 0; i < calls / 2; ++i) {
    asm volatile("" : "+r"(port));
    port->PortOut(0x37C, static_cast<std::uint8_t>(i));
    sink = static_cast<std::uint8_t>(sink ^ port->PortIn(0x37C));
  }
  KeepAlive(sink);
}

}  // namespace quelmix::bench
