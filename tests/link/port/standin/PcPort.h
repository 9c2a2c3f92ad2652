#pragma once
// The PC's parallel port hardware of the stand-in, with the GB Exchanger (the simulated
// programmer) on its cable, and the parport_pc / ieee1284_ops routines the kernel runs on it for
// ppdev. Everything here is driven by FakeParport.cpp under its lock.
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/Port.h"

namespace standin {

// What the port is, as the firmware set it up and parport_pc found it.
enum class PortKind {
  Epp,        // hardware EPP, no ECR: parport_EPP_supported, ops parport_pc_epp_*
  EcpEpp,     // an ECR at base+0x402 with EPP as its mode 100: parport_ECPEPP_supported, ops parport_pc_ecpepp_*
  PciEcpEpp,  // the same with the ECR on a PCI card's second base (base_hi + 2)
  EcpNoEpp,   // an ECR whose mode 100 makes no EPP cycles: ops stay ieee1284_ops' software EPP
  Spp,        // no EPP hardware at all: software EPP
};

// How the chip clears its EPP time-out latch (status bit 0); see clear_epp_timeout.
enum class Chipset { Write1, Write0, Read, Smsc };

struct Stats {
  std::uint64_t calls = 0, read = 0, write = 0, ioctl = 0, ppwcontrol = 0, ppsetmode = 0;
  std::uint64_t cycles = 0, cycleCalls = 0, portInstructions = 0, timeouts = 0;
  std::string text() const;
};

struct PortConfig {
  PortKind kind = PortKind::Epp;
  Chipset chipset = Chipset::Write1;
  std::uint16_t base = 0x378;
  std::uint16_t baseHi = 0xd800;  // only for PciEcpEpp
  bool noProgrammer = false;      // nothing handshakes any cycle
  bool noEppHardware = false;     // the no-epp fault: no cycle is ever handshaken
  std::uint64_t timeoutAt = 0;    // this cycle (from 1) is not handshaken; 0: none
};

// The registers as inb/outb reach them. The link's own traffic (EPP cycles, the control values
// it asks for, its status write) goes to the wire; the rest only changes the modelled state and
// is counted as port instructions.
class PcPort {
public:
  // wire: the programmer behind the trace of the link's traffic; silent: the same trace with
  // nothing behind it, for cycles that reach no programmer. The port's own accesses take no
  // time on the programmer's clock: its page loads would end between two bytes otherwise.
  PcPort(const PortConfig& config, quelmix::Port& wire, quelmix::Port& silent);

  const PortConfig& config() const { return config_; }
  Stats& counters() { return stats_; }
  bool hasEcr() const;
  std::uint16_t ecrAddress() const;
  bool eppActive() const;  // the EPP address/data registers make cycles now
  bool latched() const { return latched_; }
  std::uint8_t ecr() const { return ecr_; }

  // The hardware registers. Each is one port instruction.
  std::uint8_t readStatus();
  void writeStatus(std::uint8_t value, bool linkTraffic);
  std::uint8_t readControl();
  void writeControl(std::uint8_t value);  // the kernel's own or a probe's: not the link's
  // A control value the link asked for (on the wire); value is what the register gets.
  void writeLinkControl(std::uint8_t value, std::uint8_t asked);
  std::uint8_t readData(bool linkTraffic);
  void writeData(std::uint8_t value, bool linkTraffic);
  std::uint8_t readEcr();
  void writeEcr(std::uint8_t value);
  std::uint8_t readEpp(bool address);
  void writeEpp(bool address, std::uint8_t value);

  // One cycle as the programmer on the cable sees it, made by the EPP hardware or by the
  // kernel's software handshake. False when nothing handshook it: a write went nowhere, a read
  // gave 0xFF. Counts the cycle for timeout-at.
  bool cycle(bool address, bool write, std::uint8_t& value);

private:
  PortConfig config_;
  quelmix::Port& wire_;
  quelmix::Port& silent_;
  Stats stats_;
  bool latched_ = false;
  std::uint8_t control_ = 0x0C;
  std::uint8_t data_ = 0x00;
  std::uint8_t ecr_ = 0x34;  // parport_pc_probe_port leaves a port with an ECR in PS2 mode
  std::uint64_t cycleNumber_ = 0;
};

// What parport_pc and ieee1284_ops do on the port for ppdev, with parport_pc's soft copy of the
// control register (priv->ctr). The port has no interrupt line, so ctr_writable lacks 0x10.
class KernelPort {
public:
  explicit KernelPort(PcPort& hw) : hw_(hw) {}

  struct State {  // struct parport_state: what parport_pc_init_state sets and restore_state puts back
    std::uint8_t ctr = 0x0C;
    std::uint8_t ecr = 0x34;
  };
  void restoreState(const State& s);  // parport_pc_restore_state, at every claim
  State saveState();                  // parport_pc_save_state, at every release

  void enableIrq();  // parport_pc_enable_irq
  // parport_pc_write_control: PPWCONTROL (the link's value, on the wire) or the kernel's own.
  void writeControl(std::uint8_t value, bool linkTraffic);
  std::uint8_t readControl() const;  // parport_pc_read_control: the soft copy
  // The ops->epp_* routine parport_pc set up for this port kind; the count moved.
  std::size_t eppRead(bool address, std::uint8_t* buffer, std::size_t length);
  std::size_t eppWrite(bool address, const std::uint8_t* buffer, std::size_t length);

private:
  std::uint8_t frobControl(std::uint8_t mask, std::uint8_t value);  // __parport_pc_frob_control
  void frobEcr(std::uint8_t mask, std::uint8_t value);              // frob_econtrol
  void frobSetMode(int mode) { frobEcr(0xE0, std::uint8_t(mode << 5)); }
  bool clearEppTimeout();
  std::size_t hardwareRead(bool address, std::uint8_t* buffer, std::size_t length);
  std::size_t hardwareWrite(bool address, const std::uint8_t* buffer, std::size_t length);
  std::size_t softwareRead(bool address, std::uint8_t* buffer, std::size_t length);
  std::size_t softwareWrite(bool address, const std::uint8_t* buffer, std::size_t length);
  bool pollPeripheral(bool handshaken, int reads);

  PcPort& hw_;
  std::uint8_t ctr_ = 0x0C;
  static constexpr std::uint8_t kCtrWritable = std::uint8_t(~0x10);
};

}  // namespace standin
