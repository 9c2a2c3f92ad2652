#include "link/port/RawIoPort.h"
#include "link/port/KernelFiles.h"
#include "link/port/PortRegisters.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#if defined(__linux__) && (defined(__i386__) || defined(__x86_64__))
#define QUELMIX_RAW_IO 1
#include <dlfcn.h>
#include <sys/io.h>
#endif

namespace quelmix {

namespace {
// ECR modes (bits 7:5), as parport_pc names them.
constexpr std::uint8_t kEcrModeMask = 0xE0;
constexpr int kEcrPs2 = 1, kEcrEpp = 4;

std::uint8_t ecrWithMode(std::uint8_t ecr, int mode) { return std::uint8_t((ecr & ~kEcrModeMask) | (mode << 5)); }
}  // namespace

int RawIoPort::check(std::uint16_t port) const {
  const int offset = registerOffset(port, base_);
  if (std::this_thread::get_id() != owner_)
    throw PortError(
        "Direct port I/O at " + hexText(base_) +
        " was used from another thread than the one that opened it; the kernel gives ioperm to one thread.");
  return offset;
}

std::uint64_t RawIoPort::takeTimeOuts() { return std::exchange(timeOuts_, 0); }

std::string RawIoPort::describe() const { return "direct port I/O at " + hexText(base_); }

#ifdef QUELMIX_RAW_IO

std::uint8_t RawIoPort::in(std::uint16_t port) const {
  if (instructions_) [[unlikely]]
    return instructions_->in(port);
  return inb(port);
}

void RawIoPort::out(std::uint16_t port, std::uint8_t value) const {
  if (instructions_) [[unlikely]]
    instructions_->out(port, value);
  else
    outb(value, port);
}

RawIoPort::RawIoPort(std::uint16_t base, const std::string& procRoot)
    : base_(base), owner_(std::this_thread::get_id()) {
  if (base + kParallelRegisterCount > 0x10000u)
    throw PortError("Parallel port " + hexText(base) + ": the five registers from there lie outside the I/O space.",
                    PortError::Kind::NotParallelPort);
  // Where the ECR would be: the kernel's base_hi + 2 for a port it knows (none when it has no
  // base_hi), else where an onboard port has it.
  std::uint32_t ecr = base + 0x402u;
  bool kernelKnowsIt = false;
  for (const ParportInfo& port : listParports(procRoot))
    if (port.base == base) {
      ecr = port.baseHi ? port.baseHi + 2u : 0;
      kernelKnowsIt = true;
    }
  if (ecr > 0xFFFF) ecr = 0;

  // Without the list's addresses (it shows them only with CAP_SYS_ADMIN; CAP_SYS_RAWIO alone
  // sees zeros) nothing tells a typing error from a port: only a port the kernel lists, or one
  // at a PC's own LPT addresses, is tried.
  const bool lptAddress = base == 0x378 || base == 0x278 || base == 0x3BC;
  if (!kernelKnowsIt && !lptAddress && !ioPortsShown())
    throw PortError("Direct port I/O at " + hexText(base) + " is not tried: " + ioPortsFile() +
                        " does not show this user which device has that address, and the kernel lists no "
                        "parallel port there. Load parport_pc so that the kernel lists the port (then ppdev "
                        "reaches it), or choose LPT1 (0x378) or LPT2 (0x278).",
                    PortError::Kind::NotParallelPort);

  // A typing error must not reach the PCI configuration ports or a disk controller.
  const std::string owner = ioPortOwner(base, kParallelRegisterCount);
  if (!owner.empty())
    throw PortError("The address " + hexText(base) + " is not a parallel port's: " + ioPortsFile() + " gives it to " +
                        owner + "; choose the port's base address (LPT1 is 0x378).",
                    PortError::Kind::NotParallelPort);
  if (ecr) {
    const std::string ecrOwner = ioPortOwner(std::uint16_t(ecr), 1);
    if (!ecrOwner.empty())
      throw PortError("The parallel port at " + hexText(base) + " would have its ECR at " + hexText(ecr) + ", but " +
                          ioPortsFile() + " gives that address to " + ecrOwner +
                          "; choose the port's base address (LPT1 is 0x378), or use its ppdev device.",
                      PortError::Kind::NotParallelPort);
  }

  if (::ioperm(base, kParallelRegisterCount, 1) != 0) {
    const int error = errno;
    if (error == EPERM) {
      // ksys_ioperm refuses a locked-down kernel (LOCKDOWN_IOPORT) even to root.
      const std::string lockdown = lockdownMode();
      if (!lockdown.empty())
        throw PortError("Direct port I/O at " + hexText(base) + " is refused: the kernel is locked down (" + lockdown +
                            ", as " + lockdownFile() +
                            " shows; Secure Boot sets it), which forbids ioperm even to root. Use the ppdev "
                            "device instead: load parport_pc and ppdev (modprobe parport_pc ppdev) and join group lp.",
                        PortError::Kind::Lockdown);
      throw PortError("No right to reach the parallel port at " + hexText(base) +
                          " directly: that needs CAP_SYS_RAWIO (run as root, or use ppdev and join group lp).",
                      PortError::Kind::NoPermission);
    }
    throw PortError("Cannot reach the parallel port at " + hexText(base) + " directly (" + std::strerror(error) +
                    "); direct port I/O needs a kernel that allows ioperm and CAP_SYS_RAWIO.");
  }
  granted_ = true;
  instructions_ = static_cast<const RawIoInstructions*>(::dlsym(RTLD_DEFAULT, "quelmix_raw_io"));

  // A kernel without the whole I/O bitmap refuses ports above 0x3ff: then no ECR can be reached.
  if (ecr && ::ioperm(ecr, 1, 1) == 0) {
    ecrGrantedAt_ = std::uint16_t(ecr);
    std::uint8_t was = 0;
    if (ecrPresent(std::uint16_t(ecr), was)) {
      ecr_ = std::uint16_t(ecr);
      ecrWas_ = was;
      // frob_set_mode(ECR_EPP), as parport_pc_ecpepp_* do around their cycles.
      out(ecr_, ecrWithMode(in(ecr_), kEcrEpp));
      const int mode = in(ecr_) >> 5;
      if (mode != kEcrEpp) {
        release();
        throw PortError("The parallel port at " + hexText(base) + " does not take EPP mode: its ECR at " +
                            hexText(ecr) + " stays in mode " + std::to_string(mode) +
                            " when set to EPP (4). Set the port to EPP or ECP+EPP in the firmware setup.",
                        PortError::Kind::NoEpp);
      }
    } else {
      ::ioperm(ecr, 1, 0);
      ecrGrantedAt_ = 0;
    }
  }
  // parport_EPP_supported: a port whose time-out bit cannot be cleared makes no EPP cycles.
  if (!clearEppTimeout()) {
    release();
    throw PortError("The parallel port at " + hexText(base) + " does not take EPP mode: its EPP time-out bit " +
                        (ecr_ ? "stays set in the ECR's EPP mode" : "cannot be cleared") +
                        ". Set the port to EPP or ECP+EPP in the firmware setup.",
                    PortError::Kind::NoEpp);
  }
}

// As parport_ECR_present, but without leaving the control register changed: its toggle test
// (an old port sees the control register again at +0x400) is made only when the two registers
// read alike, and the control register is put back after it.
bool RawIoPort::ecrPresent(std::uint16_t ecr, std::uint8_t& was) const {
  const std::uint16_t control = std::uint16_t(base_ + 2);
  was = in(ecr);
  const std::uint8_t ctr = in(control);
  if ((was & 0x03) == (ctr & 0x03)) {
    out(control, std::uint8_t(ctr ^ 0x02));
    const std::uint8_t toggled = in(control);
    const bool same = (in(ecr)&0x02) == (toggled & 0x02);
    out(control, ctr);
    if (same) return false;
  }
  // FIFO empty and not full, and 0x34 reads back with the empty bit.
  if ((was & 0x03) != 0x01) return false;
  out(ecr, 0x34);
  if (in(ecr) != 0x35) {
    out(ecr, was);
    return false;
  }
  return true;
}

// clear_epp_timeout: chips clear the bit by a read, a write of 1 or a write of 0; this does all.
bool RawIoPort::clearEppTimeout() const {
  const std::uint16_t status = std::uint16_t(base_ + 1);
  if (!(in(status)&0x01)) return true;
  in(status);
  std::uint8_t r = in(status);
  out(status, std::uint8_t(r | 0x01));
  out(status, std::uint8_t(r & 0xFE));
  r = in(status);
  return !(r & 0x01);
}

// parport_pc_epp_*: the status after every cycle. An SMSC chip makes no cycle while the bit is
// set, so it is cleared at once.
void RawIoPort::afterCycle() {
  if (!(in(std::uint16_t(base_ + 1)) & 0x01)) return;
  ++timeOuts_;
  clearEppTimeout();
}

// The ECR as it was (a mode change between two FIFO modes goes through PS2 mode, as
// parport_pc's change_mode does), then the grants go.
void RawIoPort::release() {
  if (ecr_) {
    if ((ecrWas_ >> 5) >= 2) out(ecr_, ecrWithMode(in(ecr_), kEcrPs2));
    out(ecr_, ecrWas_);
    ecr_ = 0;
  }
  if (ecrGrantedAt_) ::ioperm(ecrGrantedAt_, 1, 0);
  ecrGrantedAt_ = 0;
  if (granted_) ::ioperm(base_, kParallelRegisterCount, 0);
  granted_ = false;
}

RawIoPort::~RawIoPort() {
  // Another thread has no grant: its in/out would end the program.
  if (std::this_thread::get_id() != owner_) return;
  release();
}

void RawIoPort::portOut(std::uint16_t port, std::uint8_t value) {
  const int offset = check(port);
  out(port, value);
  if (offset == 3 || offset == 4) afterCycle();
}

std::uint8_t RawIoPort::portIn(std::uint16_t port) {
  const int offset = check(port);
  const std::uint8_t value = in(port);
  if (offset == 3 || offset == 4) afterCycle();
  return value;
}

#else

RawIoPort::RawIoPort(std::uint16_t base, const std::string&) : base_(base), owner_(std::this_thread::get_id()) {
  throw PortError("Direct port I/O for the parallel port at " + HexText(base) +
                  " is only available on Linux on x86; use the ppdev device (/dev/parportN).");
}
RawIoPort::~RawIoPort() = default;
std::uint8_t RawIoPort::In(std::uint16_t) const { return 0xFF; }
void RawIoPort::Out(std::uint16_t, std::uint8_t) const {}
bool RawIoPort::EcrPresent(std::uint16_t, std::uint8_t&) const { return false; }
bool RawIoPort::ClearEppTimeout() const { return true; }
void RawIoPort::AfterCycle() {}
void RawIoPort::Release() {}
void RawIoPort::PortOut(std::uint16_t port, std::uint8_t) { Check(port); }
std::uint8_t RawIoPort::PortIn(std::uint16_t port) {
  Check(port);
  return 0xFF;
}

#endif

}  // namespace quelmix
