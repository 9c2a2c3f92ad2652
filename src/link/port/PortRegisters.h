#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "link/Port.h"
#include "link/HexText.h"

namespace quelmix {

// A parallel port's registers from its base: data, status, control, EPP address, EPP data.
inline constexpr unsigned kParallelRegisterCount = 5;

// The register (0..4) that port is on the parallel port at base. Any other port is refused:
// raw I/O outside the granted range kills the process, and ppdev has no such register.
// device, when given, names the device file in the message.
inline int registerOffset(std::uint16_t port, std::uint16_t base, std::string_view device = {}) {
  if (port < base || port >= base + kParallelRegisterCount)
    throw PortError("Port " + hexText(port) + " is not part of the parallel port at " + hexText(base) +
                    (device.empty() ? std::string() : " (" + std::string(device) + ")") + ".");
  return port - base;
}

}  // namespace quelmix
