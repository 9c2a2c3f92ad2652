#pragma once
#include <cstdint>

#include "cart/link/Port.h"

namespace quelmix {

// The port instructions a library loaded ahead of the program may supply under the name
// quelmix_raw_io (found at open time): a stand-in for the port hardware, so that this back end
// can be run where no parallel port exists. in/out cannot be intercepted otherwise.
struct RawIoInstructions {
  std::uint8_t (*in)(std::uint16_t port);
  void (*out)(std::uint16_t port, std::uint8_t value);
};

// The parallel port's registers reached directly with in/out instructions (Linux on x86).
// ioperm() grants base..base+4 to the process; that needs CAP_SYS_RAWIO (in practice root).
// Elsewhere the constructor throws PortError.
class RawIoPort : public Port {
public:
  explicit RawIoPort(std::uint16_t base);
  ~RawIoPort() override;
  RawIoPort(const RawIoPort&) = delete;
  RawIoPort& operator=(const RawIoPort&) = delete;

  void PortOut(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t PortIn(std::uint16_t port) override;

private:
  void Check(std::uint16_t port) const;
  std::uint16_t base_;
  const RawIoInstructions* instructions_ = nullptr;
};

}  // namespace quelmix
