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

std::string Stats::text() const {
  std::string text;
  auto line = [&](const char* name, std::uint64_t value) {
    text += std::string(name) + " " + std::to_string(value) + "\n";
  };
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

bool PcPort::hasEcr() const {
  return config_.kind == PortKind::EcpEpp || config_.kind == PortKind::PciEcpEpp || config_.kind == PortKind::EcpNoEpp;
}

// ECONTROL(p) = base_hi + 2, base_hi being base + 0x400 for ISA and onboard ports.
std::uint16_t PcPort::ecrAddress() const {
  return std::uint16_t((config_.kind == PortKind::PciEcpEpp ? config_.baseHi : config_.base + 0x400) + 2);
}

bool PcPort::eppActive() const {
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
std::uint8_t PcPort::readStatus() {
  ++stats_.portInstructions;
  // The lines of an idle EPP peripheral (as the simulated programmer's), or of none.
  const std::uint8_t lines = config_.noProgrammer ? 0xFF : 0xD8;
  const bool alwaysHigh =
      config_.kind == PortKind::Spp || (config_.kind == PortKind::EcpNoEpp && (ecr_ >> 5) == kEcrEpp);
  const std::uint8_t value = std::uint8_t((lines & 0xFE) | ((alwaysHigh || latched_) ? 1 : 0));
  if (config_.chipset == Chipset::Read) latched_ = false;  // National Semiconductor: a read clears it
  return value;
}

void PcPort::writeStatus(std::uint8_t value, bool linkTraffic) {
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
  if (linkTraffic) wire_.portOut(std::uint16_t(config_.base + 1), value);
}

std::uint8_t PcPort::readControl() {
  ++stats_.portInstructions;
  return std::uint8_t((control_ & 0x3F) | 0xC0);
}

void PcPort::writeControl(std::uint8_t value) {
  ++stats_.portInstructions;
  control_ = value;
}

void PcPort::writeLinkControl(std::uint8_t value, std::uint8_t asked) {
  ++stats_.portInstructions;
  control_ = value;
  wire_.portOut(std::uint16_t(config_.base + 2), asked);
}

std::uint8_t PcPort::readData(bool linkTraffic) {
  ++stats_.portInstructions;
  return linkTraffic ? wire_.portIn(config_.base) : data_;
}

void PcPort::writeData(std::uint8_t value, bool linkTraffic) {
  ++stats_.portInstructions;
  data_ = value;
  if (linkTraffic) wire_.portOut(config_.base, value);
}

// The FIFO is always empty (bit 0) and never full (bit 1): parport_ECR_present reads 0x35 after
// writing 0x34. Without an ECR nothing answers at that address.
std::uint8_t PcPort::readEcr() {
  ++stats_.portInstructions;
  return hasEcr() ? std::uint8_t((ecr_ & 0xFC) | 0x01) : 0xFF;
}

void PcPort::writeEcr(std::uint8_t value) {
  ++stats_.portInstructions;
  if (hasEcr()) ecr_ = value;
}

bool PcPort::cycle(bool address, bool write, std::uint8_t& value) {
  ++cycleNumber_;
  const bool handshaken = !config_.noProgrammer && !config_.noEppHardware && cycleNumber_ != config_.timeoutAt;
  const std::uint16_t port = std::uint16_t(config_.base + (address ? 3 : 4));
  quelmix::Port& to = handshaken ? wire_ : silent_;
  if (write)
    to.portOut(port, value);
  else
    value = to.portIn(port);
  return handshaken;
}

// The EPP registers: a cycle only in EPP mode. An SMSC chip makes none while a time-out is
// pending (the comment in parport_SPP_supported), and each such try latches again.
std::uint8_t PcPort::readEpp(bool address) {
  ++stats_.portInstructions;
  const std::uint16_t port = std::uint16_t(config_.base + (address ? 3 : 4));
  if (!eppActive()) {
    return silent_.portIn(port);
  }
  if (config_.chipset == Chipset::Smsc && latched_) {
    ++stats_.timeouts;
    return silent_.portIn(port);
  }
  std::uint8_t value = 0xFF;
  if (!cycle(address, false, value)) {
    latched_ = true;
    ++stats_.timeouts;
  }
  return value;
}

void PcPort::writeEpp(bool address, std::uint8_t value) {
  ++stats_.portInstructions;
  const std::uint16_t port = std::uint16_t(config_.base + (address ? 3 : 4));
  if (!eppActive()) {
    silent_.portOut(port, value);
    return;
  }
  if (config_.chipset == Chipset::Smsc && latched_) {
    ++stats_.timeouts;
    silent_.portOut(port, value);
    return;
  }
  if (!cycle(address, true, value)) {
    latched_ = true;
    ++stats_.timeouts;
  }
}

// ---- The kernel's routines

std::uint8_t KernelPort::frobControl(std::uint8_t mask, std::uint8_t value) {
  ctr_ = std::uint8_t(((ctr_ & ~mask) ^ value) & kCtrWritable);
  hw_.writeControl(ctr_);
  return ctr_;
}

void KernelPort::frobEcr(std::uint8_t mask, std::uint8_t value) {
  std::uint8_t ecr = 0;
  if (mask != 0xFF) ecr = hw_.readEcr();
  hw_.writeEcr(std::uint8_t((ecr & ~mask) ^ value));
}

void KernelPort::restoreState(const State& s) {
  ctr_ = std::uint8_t(s.ctr & kCtrWritable);
  hw_.writeControl(ctr_);
  if (hw_.hasEcr()) frobEcr(0xFF, s.ecr);
}

KernelPort::State KernelPort::saveState() {
  State s;
  s.ctr = ctr_;
  if (hw_.hasEcr()) s.ecr = hw_.readEcr();
  return s;
}

void KernelPort::enableIrq() { frobControl(0x10, 0x10); }

void KernelPort::writeControl(std::uint8_t value, bool linkTraffic) {
  if (value & kDirection) frobControl(kDirection, kDirection);  // "use data_reverse for this!"
  if (!linkTraffic) {
    frobControl(kLines, value & kLines);
    return;
  }
  ctr_ = std::uint8_t(((ctr_ & ~kLines) ^ (value & kLines)) & kCtrWritable);
  hw_.writeLinkControl(ctr_, value);
}

std::uint8_t KernelPort::readControl() const { return ctr_ & kLines; }

bool KernelPort::clearEppTimeout() {
  if (!(hw_.readStatus() & 0x01)) return true;
  hw_.readStatus();  // some chips need a double read
  std::uint8_t r = hw_.readStatus();
  hw_.writeStatus(std::uint8_t(r | 0x01), false);  // some clear it by writing 1
  hw_.writeStatus(std::uint8_t(r & 0xFE), false);  // others by writing 0
  r = hw_.readStatus();
  return !(r & 0x01);
}

// parport_pc_epp_read_data / _read_addr without PARPORT_EPP_FAST: the status after every byte,
// and a time-out ends the run with the bytes before it.
std::size_t KernelPort::hardwareRead(bool address, std::uint8_t* buffer, std::size_t length) {
  std::size_t got = 0;
  for (; got < length; ++got) {
    buffer[got] = hw_.readEpp(address);
    if (hw_.readStatus() & 0x01) {
      clearEppTimeout();
      break;
    }
  }
  return got;
}

// parport_pc_epp_write_data / _write_addr.
std::size_t KernelPort::hardwareWrite(bool address, const std::uint8_t* buffer, std::size_t length) {
  std::size_t written = 0;
  for (; written < length; ++written) {
    hw_.writeEpp(address, buffer[written]);
    if (hw_.readStatus() & 0x01) {
      clearEppTimeout();
      break;
    }
  }
  return written;
}

bool KernelPort::pollPeripheral(bool handshaken, int reads) {
  for (int i = 0; i < (handshaken ? 1 : reads); ++i) hw_.readStatus();
  return handshaken;
}

// parport_ieee1284_epp_write_data / _write_addr: the handshake made with the control lines.
std::size_t KernelPort::softwareWrite(bool address, const std::uint8_t* buffer, std::size_t length) {
  const std::uint8_t strobe = address ? kSelect : kAutoFd;
  frobControl(kStrobe | kAutoFd | kSelect | kInit, kStrobe | kInit);
  frobControl(kDirection, 0);  // data_forward
  std::size_t done = 0;
  for (; done < length; ++done) {
    hw_.writeData(buffer[done], false);
    frobControl(strobe, strobe);
    std::uint8_t value = buffer[done];
    if (!pollPeripheral(hw_.cycle(address, true, value), kPollReads)) break;
    frobControl(strobe, 0);
    if (!pollPeripheral(true, kPollReads)) break;
  }
  frobControl(kStrobe, 0);
  return done;
}

// parport_ieee1284_epp_read_data / _read_addr (whose address read sets nSelectIn again where
// it means to clear it; followed as it is).
std::size_t KernelPort::softwareRead(bool address, std::uint8_t* buffer, std::size_t length) {
  const std::uint8_t strobe = address ? kSelect : kAutoFd;
  frobControl(kStrobe | kAutoFd | kSelect | kInit, kInit);
  frobControl(kDirection, kDirection);  // data_reverse
  std::size_t done = 0;
  for (; done < length; ++done) {
    frobControl(strobe, strobe);
    std::uint8_t value = 0xFF;
    if (!pollPeripheral(hw_.cycle(address, false, value), kWaitReads)) break;
    hw_.readData(false);
    buffer[done] = value;
    frobControl(strobe, address ? strobe : 0);
    if (!pollPeripheral(true, kPollReads)) break;
  }
  frobControl(kDirection, 0);  // data_forward
  return done;
}

// The ops->epp_* routine of each port kind (parport_pc_probe_port: parport_EPP_supported, else
// parport_ECPEPP_supported, else parport_pc_ops' ieee1284_ops defaults).
std::size_t KernelPort::eppRead(bool address, std::uint8_t* buffer, std::size_t length) {
  switch (hw_.config().kind) {
    case PortKind::Epp:
      return hardwareRead(address, buffer, length);
    case PortKind::EcpEpp:
    case PortKind::PciEcpEpp: {  // parport_pc_ecpepp_read_data / _read_addr
      frobSetMode(kEcrEpp);
      frobControl(kDirection, kDirection);
      writeControl(0x04, false);
      const std::size_t got = hardwareRead(address, buffer, length);
      frobSetMode(kEcrPs2);
      return got;
    }
    default:
      return softwareRead(address, buffer, length);
  }
}

std::size_t KernelPort::eppWrite(bool address, const std::uint8_t* buffer, std::size_t length) {
  switch (hw_.config().kind) {
    case PortKind::Epp:
      return hardwareWrite(address, buffer, length);
    case PortKind::EcpEpp:
    case PortKind::PciEcpEpp: {  // parport_pc_ecpepp_write_data / _write_addr
      frobSetMode(kEcrEpp);
      writeControl(0x04, false);
      frobControl(kDirection, 0);
      const std::size_t written = hardwareWrite(address, buffer, length);
      frobSetMode(kEcrPs2);
      return written;
    }
    default:
      return softwareWrite(address, buffer, length);
  }
}

}  // namespace standin
