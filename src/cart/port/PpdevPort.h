#pragma once
#include <cstdint>
#include <string>

#include "cart/link/Port.h"

namespace quelmix {

// The parallel port through the Linux ppdev driver (/dev/parportN), in EPP mode. Needs
// membership of the group that owns the device (usually lp), not root.
//
// The link speaks in port numbers base+1 .. base+4; linkBase is the base it uses, and each
// access is mapped by its offset from it:
//   base+0 data register   PPWDATA / PPRDATA (the link never uses it)
//   base+1 status          write: nothing to do (see PortOut); read: PPRSTATUS
//   base+2 control         PPWCONTROL / PPRCONTROL
//   base+3 EPP address     one EPP address cycle (write()/read() with IEEE1284_ADDR set)
//   base+4 EPP data        one EPP data cycle (write()/read() in plain EPP mode)
// Any other port number is a PortError.
class PpdevPort : public Port {
public:
  // Opens, claims and sets EPP mode; PortError naming the device and the remedy otherwise.
  PpdevPort(const std::string& devicePath, std::uint16_t linkBase);
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  void PortOut(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t PortIn(std::uint16_t port) override;

private:
  int Offset(std::uint16_t port) const;
  void SetMode(int mode);
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;
  std::uint16_t base_;
  int fd_ = -1;
  int mode_ = -1;  // the IEEE 1284 mode last set, so a run of data cycles costs no mode switch
};

}  // namespace quelmix
