#include "PcPort.h"


namespace standin {

namespace {
// Control lines (PARPORT_CONTROL_*).
constexpr std::uint8_t kStrobe = 0x01, kAutoFd = 0x02, kInit = 0x04, kSelect = 0x08, kLines = 0x0F;
constexpr std::uint8_t kDirection = 0x20;
constexpr int kEcrPs2 = 1, kEcrEpp = 4;
// Reads a failed wait makes: parport_poll_peripheral's usec count, and parport_wait_peripheral's
// fast polling for the port's spintime (500 us by default) before it gives up.
constexpr int kPollReads = 10, kWaitReads = 500;
}  // namespace

std::string Stats::Text() const {
  std::string text;
  auto line = [&](const char* name, std::uint64_t value) { text += std::string(name) + " " + std::to_string(value) + "\n"; };
  line("calls", calls);
  line("read", read);
  line("write", write);
  line("ioctl", ioctl);
  line("PPWCONTROL", ppwcontrol);
  line("PPSETMODE", ppsetmode);
  line("cycles", cycles);
  line("cycle_calls", cycleCalls);
  line("port_instructions", portInstructions);
  line("timeouts", timeouts);
  return text;
}

PcPort::PcPort(const PortConfig& config, quelmix::Port& wire, quelmix::Port& silent)
    : config_(config), wire_(wire), silent_(silent) {}

bool PcPort::HasEcr() const {
  return config_.kind == PortKind::EcpEpp || config_.kind == PortKind::PciEcpEpp || config_.kind == PortKind::EcpNoEpp;
}

// ECONTROL(p) = base_hi + 2, base_hi being base + 0x400 for ISA and onboard ports.
std::uint16_t PcPort::EcrAddress() const {
  return std::uint16_t((config_.kind == PortKind::PciEcpEpp ? config_.baseHi : config_.base + 0x400) + 2);
}

bool PcPort::EppActive() const {
  switch (config_.kind) {
    case PortKind::Epp:
      return true;
    case PortKind::EcpEpp:
    case PortKind::PciEcpEpp:
      return (ecr_ >> 5) == kEcrEpp;
    default:
      return false;
  }
}

// Bit 0 is the EPP time-out latch; outside EPP it reads high (the theory in parport_EPP_supported),
// which is how parport_pc tells a port without EPP.
std::uint8_t PcPort::ReadStatus() {
  ++stats_.portInstructions;
  // The lines of an idle EPP peripheral (as the simulated programmer's), or of none.
  const std::uint8_t lines = config_.noProgrammer ? 0xFF : 0xD8;
  const bool alwaysHigh = config_.kind == PortKind::Spp || (config_.kind == PortKind::EcpNoEpp && (ecr_ >> 5) == kEcrEpp);
  const std::uint8_t value = std::uint8_t((lines & 0xFE) | ((alwaysHigh || latched_) ? 1 : 0));
  if (config_.chipset == Chipset::Read) latched_ = false;  // National Semiconductor: a read clears it
  return value;
}

void PcPort::WriteStatus(std::uint8_t value, bool linkTraffic) {
  ++stats_.portInstructions;
  switch (config_.chipset) {
    case Chipset::Write1:
    case Chipset::Smsc:
      if (value & 0x01) latched_ = false;
      break;
    case Chipset::Write0:
      if (!(value & 0x01)) latched_ = false;
      break;
    case Chipset::Read:
      break;
  }
  if (linkTraffic) wire_.PortOut(std::uint16_t(config_.base + 1), value);
}

std::uint8_t PcPort::ReadControl() {
  ++stats_.portInstructions;
  return std::uint8_t((control_ & 0x3F) | 0xC0);
}

void PcPort::WriteControl(std::uint8_t value) {
  ++stats_.portInstructions;
  control_ = value;
}

void PcPort::WriteLinkControl(std::uint8_t value, std::uint8_t asked) {
  ++stats_.portInstructions;
  control_ = value;
  wire_.PortOut(std::uint16_t(config_.base + 2), asked);
}

std::uint8_t PcPort::ReadData(bool linkTraffic) {
  ++stats_.portInstructions;
  return linkTraffic ? wire_.PortIn(config_.base) : data_;
}

void PcPort::WriteData(std::uint8_t value, bool linkTraffic) {
  ++stats_.portInstructions;
  data_ = value;
  if (linkTraffic) wire_.PortOut(config_.base, value);
}

// The FIFO is always empty (bit 0) and never full (bit 1): parport_ECR_present reads 0x35 after
// writing 0x34. Without an ECR nothing answers at that address.
std::uint8_t PcPort::ReadEcr() {
  ++stats_.portInstructions;
  return HasEcr() ? std::uint8_t((ecr_ & 0xFC) | 0x01) : 0xFF;
}

void PcPort::WriteEcr(std::uint8_t value) {
  ++stats_.portInstructions;
  if (HasEcr()) ecr_ = value;
}

bool PcPort::Cycle(bool address, bool write, std::uint8_t& value) {
  ++cycleNumber_;
  const bool handshaken = !config_.noProgrammer && !config_.noEppHardware && cycleNumber_ != config_.timeoutAt;
  const std::uint16_t port = std::uint16_t(config_.base + (address ? 3 : 4));
  quelmix::Port& to = handshaken ? wire_ : silent_;
  if (write)
    to.PortOut(port, value);
  else
    value = to.PortIn(port);
  return handshaken;
}

// The EPP registers: a cycle only in EPP mode. An SMSC chip makes none while a time-out is
// pending (the comment in parport_SPP_supported), and each such try latches again.
std::uint8_t PcPort::ReadEpp(bool address) {
  ++stats_.portInstructions;
  const std::uint16_t port = std::uint16_t(config_.base + (address ? 3 : 4));
  if (!EppActive()) {
    return silent_.PortIn(port);
  }
  if (config_.chipset == Chipset::Smsc && latched_) {
    ++stats_.timeouts;
    return silent_.PortIn(port);
  }
  std::uint8_t value = 0xFF;
  if (!Cycle(address, false, value)) {
    latched_ = true;
    ++stats_.timeouts;
  }
  return value;
}

void PcPort::WriteEpp(bool address, std::uint8_t value) {
  ++stats_.portInstructions;
  const std::uint16_t port = std::uint16_t(config_.base + (address ? 3 : 4));
  if (!EppActive()) {
    silent_.PortOut(port, value);
    return;
  }
  if (config_.chipset == Chipset::Smsc && latched_) {
    ++stats_.timeouts;
    silent_.PortOut(port, value);
    return;
  }
  if (!Cycle(address, true, value)) {
    latched_ = true;
    ++stats_.timeouts;
  }
}

// ---- The kernel's routines

std::uint8_t KernelPort::FrobControl(std::uint8_t mask, std::uint8_t value) {
  ctr_ = std::uint8_t(((ctr_ & ~mask) ^ value) & kCtrWritable);
  hw_.WriteControl(ctr_);
  return ctr_;
}

void KernelPort::FrobEcr(std::uint8_t mask, std::uint8_t value) {
  std::uint8_t ecr = 0;
  if (mask != 0xFF) ecr = hw_.ReadEcr();
  hw_.WriteEcr(std::uint8_t((ecr & ~mask) ^ value));
}

void KernelPort::RestoreState(const State& s) {
  ctr_ = std::uint8_t(s.ctr & kCtrWritable);
  hw_.WriteControl(ctr_);
  if (hw_.HasEcr()) FrobEcr(0xFF, s.ecr);
}

KernelPort::State KernelPort::SaveState() {
  State s;
  s.ctr = ctr_;
  if (hw_.HasEcr()) s.ecr = hw_.ReadEcr();
  return s;
}

void KernelPort::EnableIrq() { FrobControl(0x10, 0x10); }

void KernelPort::WriteControl(std::uint8_t value, bool linkTraffic) {
  if (value & kDirection) FrobControl(kDirection, kDirection);  // "use data_reverse for this!"
  if (!linkTraffic) {
    FrobControl(kLines, value & kLines);
    return;
  }
  ctr_ = std::uint8_t(((ctr_ & ~kLines) ^ (value & kLines)) & kCtrWritable);
  hw_.WriteLinkControl(ctr_, value);
}

std::uint8_t KernelPort::ReadControl() const { return ctr_ & kLines; }

bool KernelPort::ClearEppTimeout() {
  if (!(hw_.ReadStatus() & 0x01)) return true;
  hw_.ReadStatus();  // some chips need a double read
  std::uint8_t r = hw_.ReadStatus();
  hw_.WriteStatus(std::uint8_t(r | 0x01), false);  // some clear it by writing 1
  hw_.WriteStatus(std::uint8_t(r & 0xFE), false);  // others by writing 0
  r = hw_.ReadStatus();
  return !(r & 0x01);
}

// parport_pc_epp_read_data / _read_addr without PARPORT_EPP_FAST: the status after every byte,
// and a time-out ends the run with the bytes before it.
std::size_t KernelPort::HardwareRead(bool address, std::uint8_t* buffer, std::size_t length) {
  std::size_t got = 0;
  for (; got < length; ++got) {
    buffer[got] = hw_.ReadEpp(address);
    if (hw_.ReadStatus() & 0x01) {
      ClearEppTimeout();
      break;
    }
  }
  return got;
}

// parport_pc_epp_write_data / _write_addr.
std::size_t KernelPort::HardwareWrite(bool address, const std::uint8_t* buffer, std::size_t length) {
  std::size_t written = 0;
  for (; written < length; ++written) {
    hw_.WriteEpp(address, buffer[written]);
    if (hw_.ReadStatus() & 0x01) {
      ClearEppTimeout();
      break;
    }
  }
  return written;
}

bool KernelPort::PollPeripheral(bool handshaken, int reads) {
  for (int i = 0; i < (handshaken ? 1 : reads); ++i) hw_.ReadStatus();
  return handshaken;
}

// parport_ieee1284_epp_write_data / _write_addr: the handshake made with the control lines.
std::size_t KernelPort::SoftwareWrite(bool address, const std::uint8_t* buffer, std::size_t length) {
  const std::uint8_t strobe = address ? kSelect : kAutoFd;
  FrobControl(kStrobe | kAutoFd | kSelect | kInit, kStrobe | kInit);
  FrobControl(kDirection, 0);  // data_forward
  std::size_t done = 0;
  for (; done < length; ++done) {
    hw_.WriteData(buffer[done], false);
    FrobControl(strobe, strobe);
    std::uint8_t value = buffer[done];
    if (!PollPeripheral(hw_.Cycle(address, true, value), kPollReads)) break;
    FrobControl(strobe, 0);
    if (!PollPeripheral(true, kPollReads)) break;
  }
  FrobControl(kStrobe, 0);
  return done;
}

// parport_ieee1284_epp_read_data / _read_addr (whose address read sets nSelectIn again where
// it means to clear it; followed as it is).
std::size_t KernelPort::SoftwareRead(bool address, std::uint8_t* buffer, std::size_t length) {
  const std::uint8_t strobe = address ? kSelect : kAutoFd;
  FrobControl(kStrobe | kAutoFd | kSelect | kInit, kInit);
  FrobControl(kDirection, kDirection);  // data_reverse
  std::size_t done = 0;
  for (; done < length; ++done) {
    FrobControl(strobe, strobe);
    std::uint8_t value = 0xFF;
    if (!PollPeripheral(hw_.Cycle(address, false, value), kWaitReads)) break;
    hw_.ReadData(false);
    buffer[done] = value;
    FrobControl(strobe, address ? strobe : 0);
    if (!PollPeripheral(true, kPollReads)) break;
  }
  FrobControl(kDirection, 0);  // data_forward
  return done;
}

// The ops->epp_* routine of each port kind (parport_pc_probe_port: parport_EPP_supported, else
// parport_ECPEPP_supported, else parport_pc_ops' ieee1284_ops defaults).
std::size_t KernelPort::EppRead(bool address, std::uint8_t* buffer, std::size_t length) {
  switch (hw_.Config().kind) {
    case PortKind::Epp:
      return HardwareRead(address, buffer, length);
    case PortKind::EcpEpp:
    case PortKind::PciEcpEpp: {  // parport_pc_ecpepp_read_data / _read_addr
      FrobSetMode(kEcrEpp);
      FrobControl(kDirection, kDirection);
      WriteControl(0x04, false);
      const std::size_t got = HardwareRead(address, buffer, length);
      FrobSetMode(kEcrPs2);
      return got;
    }
    default:
      return SoftwareRead(address, buffer, length);
  }
}

std::size_t KernelPort::EppWrite(bool address, const std::uint8_t* buffer, std::size_t length) {
  switch (hw_.Config().kind) {
    case PortKind::Epp:
      return HardwareWrite(address, buffer, length);
    case PortKind::EcpEpp:
    case PortKind::PciEcpEpp: {  // parport_pc_ecpepp_write_data / _write_addr
      FrobSetMode(kEcrEpp);
      WriteControl(0x04, false);
      FrobControl(kDirection, 0);
      const std::size_t written = HardwareWrite(address, buffer, length);
      FrobSetMode(kEcrPs2);
      return written;
    }
    default:
      return SoftwareWrite(address, buffer, length);
  }
}

}  // namespace standin
