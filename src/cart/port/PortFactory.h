#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "cart/link/Port.h"

namespace quelmix {

// The ppdev device whose port sits at base: the parportN under procRoot whose base-addr file
// holds that address (the kernel writes it in decimal, "888\t1912"), as devRoot/parportN.
// Empty when no port has that base.
std::string FindParportDevice(std::uint16_t base, const std::string& procRoot = "/proc/sys/dev/parport",
                              const std::string& devRoot = "/dev");

struct PortOpenOptions {
  std::string procRoot = "/proc/sys/dev/parport";
  std::string devRoot = "/dev";
  bool allowRawIo = true;    // fall back to ioperm/in/out when ppdev cannot be used
  bool preferRawIo = false;  // try direct port I/O before ppdev
};

// The real parallel port at an LPT base address: ppdev first, direct port I/O as the
// fallback. PortError with both reasons when neither can be used.
std::unique_ptr<Port> OpenParallelPort(std::uint16_t base, const PortOpenOptions& options = {});

// A ppdev device named by the user (--port /dev/parportN). linkBase is the base the link will
// address it with; the device is reached by offset from it.
std::unique_ptr<Port> OpenParallelDevice(const std::string& devicePath, std::uint16_t linkBase = 0x378);

}  // namespace quelmix
