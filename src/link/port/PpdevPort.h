#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "link/Port.h"

namespace quelmix {

// The parallel port through the Linux ppdev driver (/dev/parportN), in EPP mode. Needs
// membership of the group that owns the device (usually lp), not root.
//
// The link speaks in port numbers base+1 .. base+4; linkBase is the base it uses, and each
// access is mapped by its offset from it:
//   base+0 data register   PPWDATA / PPRDATA (the link never uses it)
//   base+1 status          write: nothing to do (see PortOut); read: PPRSTATUS
//   base+2 control         PPWCONTROL / PPRCONTROL
//   base+3 EPP address     address cycles (write()/read() with IEEE1284_ADDR set)
//   base+4 EPP data        data cycles (write()/read() in plain EPP mode)
// Any other port number is a PortError. A run of cycles is one read() or write(); a cycle that
// times out (the kernel's parport_pc_epp_* see the status bit, clear it and stop there) moves
// nothing, reads 0xFF and is counted, and the run goes on after it.
class PpdevPort : public Port {
public:
  // How long a claim waits while another program holds the port.
  static constexpr std::chrono::milliseconds kClaimWait{3000};

  // Opens, claims and sets EPP mode; PortError naming the device and the remedy otherwise.
  PpdevPort(const std::string& devicePath, std::uint16_t linkBase);
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  void portOut(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t portIn(std::uint16_t port) override;
  void portOutBlock(std::uint16_t port, const std::uint8_t* values, std::size_t count) override;
  std::size_t portInBlock(std::uint16_t port, std::uint8_t* values, std::size_t count,
                          const std::uint8_t* expected = nullptr) override;
  bool realTime() const override { return true; }
  std::uint64_t takeTimeOuts() override;
  std::string describe() const override;

private:
  int offsetOf(std::uint16_t port) const;
  void setMode(int mode);
  void claim();
  void closeDevice();
  [[noreturn]] void fail(const std::string& what) const;

  std::string path_;
  std::uint16_t base_;
  int fd_ = -1;
  int mode_ = -1;  // the IEEE 1284 mode last set, so a run of data cycles costs no mode switch
  std::uint64_t timeOuts_ = 0;
};

}  // namespace quelmix
