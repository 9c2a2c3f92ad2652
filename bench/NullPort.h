#pragma once
#include <cstdint>

#include "cart/link/Port.h"

namespace quelmix::bench {

// A port whose PortOut and PortIn do nothing, defined in its own file so no call to it can be
// seen through and folded away.
Port& NullPort();

// Seconds (this thread's CPU time, best of reps) that calls into NullPort take through the Port
// interface, half of them PortOut and half PortIn.
double NullPortSeconds(std::uint64_t calls, int reps);

}  // namespace quelmix::bench
