#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/Port.h"

namespace quelmix {

// Where the kernel lists its parallel ports: /proc/sys/dev/parport, or the folder named by
// QUELMIX_PARPORT_PROC (a machine whose /proc is not the host's, and tests).
std::string parportProcRoot();

// One parallel port the kernel knows: parportN under the proc folder.
struct ParportInfo {
  int number = -1;
  std::string device;  // devRoot/parportN
  std::uint16_t base = 0;
  std::uint16_t baseHi = 0;  // the second number: where the ECR's registers start (0: none)
  std::string modes;         // the kernel's list, "PCSPP,TRISTATE,EPP"; empty when unreadable
};

// Every parportN under procRoot with a readable base-addr (the kernel writes it in decimal,
// "888\t1912": the base, and base_hi, base + 0x400 for an onboard port or a PCI card's second
// base), by number.
std::vector<ParportInfo> listParports(const std::string& procRoot = parportProcRoot(),
                                      const std::string& devRoot = "/dev");

// The ppdev device whose port sits at base, as devRoot/parportN. Empty when no port has that base.
std::string findParportDevice(std::uint16_t base, const std::string& procRoot = parportProcRoot(),
                              const std::string& devRoot = "/dev");

// The modes line of a ppdev device (/dev/parport0: procRoot/parport0/modes).
struct ParportModes {
  bool known = false;  // the kernel lists a port of that name
  std::string modes;
  bool hasEpp() const;
};
ParportModes modesOfDevice(const std::string& devicePath, const std::string& procRoot = parportProcRoot());

struct PortOpenOptions {
  std::string procRoot = parportProcRoot();
  std::string devRoot = "/dev";
  bool allowRawIo = true;    // fall back to ioperm/in/out when ppdev cannot be used
  bool preferRawIo = false;  // try direct port I/O before ppdev
};

// The lowest base a parallel port may have; below it lie the PC's system controllers.
inline constexpr std::uint16_t kLowestPortBase = 0x100;

// The real parallel port at an LPT base address: ppdev first, direct port I/O as the
// fallback. PortError with both reasons when neither can be used, of the kind of the one that
// decides: ppdev's when the kernel knows a port at that base, else direct port I/O's.
std::unique_ptr<Port> openParallelPort(std::uint16_t base, const PortOpenOptions& options = {});

// A ppdev device named by the user (--port /dev/parportN). linkBase is the base the link will
// address it with; the device is reached by offset from it.
std::unique_ptr<Port> openParallelDevice(const std::string& devicePath, std::uint16_t linkBase = 0x378);

}  // namespace quelmix
