#pragma once
#include <cstdint>
#include <string>
#include <thread>

#include "link/Port.h"
#include "link/port/PortFactory.h"

namespace quelmix {

// The port instructions a library loaded ahead of the program may supply under the name
// quelmix_raw_io (found at open time): a stand-in for the port hardware, so that this back end
// can be run where no parallel port exists. in/out cannot be intercepted otherwise.
struct RawIoInstructions {
  std::uint8_t (*in)(std::uint16_t port);
  void (*out)(std::uint16_t port, std::uint8_t value);
};

// The parallel port's registers reached directly with in/out instructions (Linux on x86).
// ioperm() grants base..base+4 to the calling thread; that needs CAP_SYS_RAWIO (in practice root)
// and a kernel that is not locked down. Elsewhere the constructor throws PortError.
//
// Only where a parallel port can be: a base (or ECR) that /proc/ioports gives to another device
// is refused before ioperm. A port with an ECR (base_hi + 2: base + 0x402 on the board, a PCI
// card's second base) is put in EPP mode for as long as the back end lives, as parport_pc's
// ECP+EPP routines do around each of their calls, and put back as it was at the end. After every
// EPP cycle the status register's time-out bit is read, as parport_pc_epp_* do; a time-out is
// cleared as clear_epp_timeout does it and counted.
//
// ioperm grants belong to the thread: the constructor, every access and the destructor must run
// on one thread (the one that runs the cartridge operation).
class RawIoPort : public Port {
public:
  // procRoot: the kernel's port list, which tells where a port it knows has its ECR.
  explicit RawIoPort(std::uint16_t base, const std::string& procRoot = parportProcRoot());
  ~RawIoPort() override;
  RawIoPort(const RawIoPort&) = delete;
  RawIoPort& operator=(const RawIoPort&) = delete;

  void portOut(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t portIn(std::uint16_t port) override;
  bool realTime() const override { return true; }
  std::uint64_t takeTimeOuts() override;
  std::string describe() const override;

private:
  int check(std::uint16_t port) const;
  std::uint8_t in(std::uint16_t port) const;
  void out(std::uint16_t port, std::uint8_t value) const;
  bool ecrPresent(std::uint16_t ecr, std::uint8_t& was) const;
  bool clearEppTimeout() const;
  void afterCycle();
  void release();

  std::uint16_t base_;
  std::uint16_t ecr_ = 0;    // 0: none (or none that answers)
  std::uint8_t ecrWas_ = 0;  // what it held before this back end
  bool granted_ = false;
  std::uint16_t ecrGrantedAt_ = 0;  // the ECR's own ioperm grant
  std::uint64_t timeOuts_ = 0;
  std::thread::id owner_;
  const RawIoInstructions* instructions_ = nullptr;
};

}  // namespace quelmix
