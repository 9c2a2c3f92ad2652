/*
 * Drives a parallel port with the CPU's own in and out instructions. The constructor asks the
 * kernel for five consecutive I/O ports, and PortOut and PortIn check the port against that range
 * before they touch it. A constructor that fails throws, so an object that exists holds its grant
 * until the destructor gives it back. On other platforms the members still compile, but the
 * constructor throws.
 */
#include "cart/port/RawIoPort.h"
#include "cart/port/PortRegisters.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(__linux__) && (defined(__i386__) || defined(__x86_64__))
#define QUELMIX_RAW_IO 1
#include <dlfcn.h>
#include <sys/io.h>
#endif

namespace quelmix {

void RawIoPort::Check(std::uint16_t port) const { RegisterOffset(port, base_); }

#ifdef QUELMIX_RAW_IO

RawIoPort::RawIoPort(std::uint16_t base) : base_(base) {
  // The sum is an unsigned int and does not wrap at 16 bits: 0xFFFB + 5 = 0x10000 still fits,
  // 0xFFFC is refused.
  if (base + kParallelRegisterCount > 0x10000u)
    throw PortError("Parallel port " + HexText(base) + ": the five registers from there lie outside the I/O space.");
  if (::ioperm(base, kParallelRegisterCount, 1) != 0) {
    const int error = errno;
    if (error == EPERM)
      throw PortError("No right to reach the parallel port at " + HexText(base) +
                      " directly: that needs CAP_SYS_RAWIO (run as root, or use ppdev and join group lp).");
    throw PortError("Cannot reach the parallel port at " + HexText(base) + " directly (" + std::strerror(error) +
                    "); direct port I/O needs a kernel that allows ioperm and CAP_SYS_RAWIO.");
  }
  // Null when no loaded library supplies the symbol; PortOut and PortIn then use outb and inb.
  instructions_ = static_cast<const RawIoInstructions*>(::dlsym(RTLD_DEFAULT, "quelmix_raw_io"));
}

RawIoPort::~RawIoPort() { ::ioperm(base_, kParallelRegisterCount, 0); }

void RawIoPort::PortOut(std::uint16_t port, std::uint8_t value) {
  Check(port);
  if (instructions_) [[unlikely]]
    instructions_->out(port, value);
  else
    outb(value, port);
}

std::uint8_t RawIoPort::PortIn(std::uint16_t port) {
  Check(port);
  if (instructions_) [[unlikely]] return instructions_->in(port);
  return inb(port);
}

#else

RawIoPort::RawIoPort(std::uint16_t base) : base_(base) {
  throw PortError("Direct port I/O for the parallel port at " + HexText(base) +
                  " is only available on Linux on x86; use the ppdev device (/dev/parportN).");
}
RawIoPort::~RawIoPort() = default;
void RawIoPort::PortOut(std::uint16_t port, std::uint8_t) { Check(port); }
std::uint8_t RawIoPort::PortIn(std::uint16_t port) {
  Check(port);
  return 0xFF;
}

#endif

}  // namespace quelmix
