#pragma once
#include <cstdint>

#include "cart/link/Port.h"

namespace quelmix::bench {

// A port whose PortOut and PortIn do nothing, defined in its own file so no call to it can be
// seen through and folded away.
Port& NullPort();

// calls calls into NullPort through the Port interface, half of them PortOut, half PortIn.
void CallNullPort(std::uint64_t calls);

}  // namespace quelmix::bench
