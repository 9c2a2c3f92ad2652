#include "cart/sim/SimProgrammer.h"

#include <limits>
#include <utility>

#include "cart/sim/SimCardFiles.h"
#include "cart/sim/SimFlashChip.h"

namespace quelmix::sim {

namespace {

// Parallel port registers, as offsets from the base.
constexpr std::uint16_t kStatusOffset = 1;
constexpr std::uint16_t kControlOffset = 2;
constexpr std::uint16_t kEppAddressOffset = 3;
constexpr std::uint16_t kEppDataOffset = 4;

// Status lines of an idle EPP peripheral: not busy, no acknowledge pending, selected, no error,
// EPP time-out bit clear.
constexpr std::uint8_t kStatusIdle = 0xD8;

// Programmer registers (the EPP address), decoded from the low two bits.
constexpr std::uint8_t kRegAddressLow = 0, kRegAddressHigh = 1, kRegMode = 2, kRegData = 3;

// Mode register bits: bit 0 advances the held address after each data cycle, bit 1 turns a data
// write into a write cycle to the flash chip, bit 7 clear is the closed link.
constexpr std::uint8_t kModeIncrement = 0x01;
constexpr std::uint8_t kModeFlashWrite = 0x02;
constexpr std::uint8_t kModeOpen = 0x80;

constexpr std::uint16_t kSramStart = 0xA000, kSramEnd = 0xBFFF;
constexpr std::uint8_t kRamEnableValue = 0x0A;

}  // namespace

std::size_t FlashBytes(ChipModel chip) {
  switch (chip) {
    case ChipModel::Flash4Mb:
      return 0x80000;
    case ChipModel::Flash16Mb:
      return 0x200000;
    case ChipModel::None:
      break;
  }
  return 0;
}

int SramBanks(ChipModel chip) { return chip == ChipModel::Flash16Mb ? 16 : 4; }

std::size_t SramBytes(ChipModel chip) { return static_cast<std::size_t>(SramBanks(chip)) * 0x2000; }

struct SimProgrammer::Impl {
  Impl(const SimConfig& c, SimProgrammer& owner) : self(owner), config(c), chip(faults, config.timing) {
    wired = config.programmerPresent;
    InsertCard(config.chip);
    SetBase(config.base);
  }

  SimProgrammer& self;  // the clock and the poll answer live there

  // What every port access touches comes first, together in one cache line.
  // cartPort: the data port while a data cycle is a cartridge cycle with nothing else to look at
  // (register 3 selected, the programmer wired, no fault handed out); kNoPort otherwise.
  std::uint32_t cartPort = kNoPort;
  std::uint16_t base = 0;  // config.base, kept here for the port decode
  std::uint16_t controlPort = 0;  // base + 2
  // Programmer
  std::uint16_t held = 0;  // the held address: registers 0 (low byte) and 1 (high byte) as one word
  std::uint8_t selected = 0;
  std::uint8_t mode = 0;
  std::uint8_t control = 0;
  bool wired = true;  // config.programmerPresent
  // Faults() has handed the faults out: from then on they may change at any time and every
  // access looks at them. Until then none is set and no access needs to.
  bool watchFaults = false;
  std::uint32_t windowBase[2] = {0, 0};  // flash offsets of the 0x0000 and 0x4000 windows

  SimFaults faults;
  SimConfig config;
  FlashChip chip;
  std::vector<std::uint8_t> sram;
  std::uint8_t sramBankMask = 3;

  std::uint64_t outside = 0;  // the part of the clock that passed outside port accesses
  std::uint64_t epoch = 0, outsideAtEpoch = 0;  // the counters count from here

  // The card's mapper
  std::uint8_t romBank = 1;
  std::uint8_t secondary = 0;
  bool ramEnabled = false;
  bool mbc1 = false;

  bool Present() const { return wired && (!watchFaults || !faults.noProgrammer); }

  void SetBase(std::uint16_t port) {
    config.base = base = port;
    controlPort = static_cast<std::uint16_t>(port + kControlOffset);
    Rearm();
  }

  void InsertCard(ChipModel model) {
    config.chip = model;
    chip.Insert(model);
    sram.assign(SramBytes(model), 0x00);
    sramBankMask = static_cast<std::uint8_t>(SramBanks(model) - 1);
    MapWindows();
    Rearm();
  }

  // Works out again which data cycles take the short ways: cartPort, and whether a read there
  // reaches the chip at a flash address without moving the held address, and if the chip is
  // busy, until when it answers with its busy output. Called after every change to what that
  // depends on. Between calls the chip can only leave its busy state at or after that time, so
  // a stale time can only send a read down the full path, never answer one wrongly.
  void Rearm() {
    const bool cart = selected == kRegData && wired && !watchFaults;
    cartPort = cart ? static_cast<std::uint16_t>(base + kEppDataOffset) : kNoPort;
    self.pollPort_ = held < 0x8000 && !(mode & kModeIncrement) ? cartPort : kNoPort;
    self.pollUntil_ = chip.BusyUntil();
  }

  // Data cycles on the data register are nearly all the traffic: they are decided first, then
  // the control register (half of every register access). Neither needs a stack frame on the way.
  void Out(std::uint16_t port, std::uint8_t value) {
    if (port == cartPort) [[likely]] {
      CartWrite(value);
    } else if (port == controlPort) {
      // The EPP hardware runs the handshake itself; the programmer does not look at these bits.
      control = value;
    } else {
      OutAny(port, value);
    }
  }

  [[gnu::noinline]] void OutAny(std::uint16_t port, std::uint8_t value) {
    switch (static_cast<std::uint16_t>(port - base)) {
      case kEppAddressOffset:
        if (Present()) {
          selected = value & 0x03;
          Rearm();
        }
        return;
      case kEppDataOffset:
        if (Present()) DataWrite(value);
        return;
      default:  // data latch, status (a write clears the EPP time-out bit), anything else
        return;
    }
  }

  // After the completion polls, block reads of the flash array (read back, verify) are most of
  // the reads: they are answered next, without the decode.
  std::uint8_t In(std::uint16_t port) {
    const std::uint16_t address = held;
    if (port == cartPort && address < 0x8000 && chip.InArray()) [[likely]] {
      const std::uint8_t value = chip.ArrayByte(windowBase[address >> 14] | (address & 0x3FFFu));
      Advance();
      return value;
    }
    return InAny(port);
  }

  [[gnu::noinline]] std::uint8_t InAny(std::uint16_t port) {
    const auto offset = static_cast<std::uint16_t>(port - base);
    if (!Present()) return 0xFF;
    switch (offset) {
      case kStatusOffset:
        return kStatusIdle;
      case kControlOffset:
        return static_cast<std::uint8_t>((control & 0x3F) | 0xC0);
      case kEppAddressOffset:
        return selected;
      case kEppDataOffset:
        return DataRead();
      default:
        return 0xFF;
    }
  }

  void DataWrite(std::uint8_t value) {
    switch (selected) {
      case kRegAddressLow:
        held = static_cast<std::uint16_t>((held & 0xFF00) | value);
        break;
      case kRegAddressHigh:
        held = static_cast<std::uint16_t>((held & 0x00FF) | value << 8);
        break;
      case kRegMode:
        mode = value;
        if (!(value & kModeOpen)) ResetMapper();
        break;
      default:
        CartWrite(value);
        break;
    }
    // Nothing to work out again: registers 0 to 2 are written only while selected, and the
    // short ways are shut until register 3 is selected again.
  }

  std::uint8_t DataRead() {
    switch (selected) {
      case kRegAddressLow:
        return static_cast<std::uint8_t>(held);
      case kRegAddressHigh:
        return static_cast<std::uint8_t>(held >> 8);
      case kRegMode:
        return mode;
      default:
        return CartRead();
    }
  }

  // The address counter is the low address register: it wraps inside the 256-byte page, so
  // every page transfer latches its own high byte (and a flash address stays one).
  // Without the increment bit the held address is left unwritten: a completion poll then reads
  // it without a store to wait for on every access.
  void Advance() {
    if (mode & kModeIncrement) held = static_cast<std::uint16_t>((held & 0xFF00) | ((held + 1) & 0x00FF));
  }

  static bool InSram(std::uint16_t address) { return address >= kSramStart && address <= kSramEnd; }

  std::uint32_t SramOffset(std::uint16_t address) const {
    return static_cast<std::uint32_t>(secondary & sramBankMask) << 13 | (address & 0x1FFFu);
  }

  std::uint32_t FlashOffset(std::uint32_t bank, std::uint16_t address) const {
    return (bank << 14 | (address & 0x3FFFu)) & chip.OffsetMask();
  }

  // Which flash banks reads of the two ROM windows see; kept up to date by every mapper change.
  void MapWindows() {
    std::uint32_t lowerBank = 0, upperBank = romBank;
    if (mbc1) {
      lowerBank = static_cast<std::uint32_t>(secondary & 0x03) << 5;
      const std::uint32_t low5 = romBank & 0x1Fu;
      upperBank = lowerBank | (low5 ? low5 : 1u);  // an MBC1 never maps bank 0 into the upper window
    }
    windowBase[0] = (lowerBank << 14) & chip.OffsetMask();
    windowBase[1] = (upperBank << 14) & chip.OffsetMask();
  }

  [[gnu::noinline]] void CartWrite(std::uint8_t value) {
    const std::uint16_t address = held;
    if (mode & kModeFlashWrite) {
      // The flash's write strobe; the mapper does not see the cycle. The chip sees the bank
      // register's own lines, whatever mapping the reads use.
      // A chip that goes busy here is answered the long way until the next read finds it so.
      if (address < 0x8000) chip.Write(FlashOffset(address < 0x4000 ? 0u : romBank, address), value, self.now_);
    } else if (address < 0x8000) {
      MapperWrite(address, value);
    } else if (InSram(address) && ramEnabled) {
      sram[SramOffset(address)] = value;
    }
    Advance();
  }

  std::uint8_t CartRead() {
    const std::uint16_t address = held;
    std::uint8_t value = 0xFF;  // nothing drives the bus
    if (address < 0x8000) {
      // Window bases are masked to the chip; a card without a chip never indexes its array.
      value = chip.Read(windowBase[address >> 14] | (address & 0x3FFFu), self.now_);
      // The chip may have gone busy (a read ends a page load) or be busy still.
      if (!chip.InArray()) [[unlikely]] self.pollUntil_ = chip.BusyUntil();
    } else if (InSram(address) && ramEnabled) {
      const std::uint32_t offset = SramOffset(address);
      value = sram[offset];
      if (static_cast<std::int64_t>(offset) == faults.flakySramAddress) value ^= 0x01;
    }
    Advance();
    return value;
  }

  void MapperWrite(std::uint16_t address, std::uint8_t value) {
    switch (address >> 13) {
      case 0:
        ramEnabled = value == kRamEnableValue;
        break;
      case 1:
        romBank = value;
        break;
      case 2:
        secondary = value & 0x0F;
        break;
      default:
        mbc1 = true;
        break;
    }
    MapWindows();
  }

  void ResetMapper() {
    romBank = 1;
    secondary = 0;
    ramEnabled = false;
    mbc1 = false;
    MapWindows();
  }

  void Settle() {
    chip.Settle(self.now_);
    self.pollUntil_ = chip.BusyUntil();
  }
};

SimProgrammer::SimProgrammer(SimConfig config) : d_(std::make_unique<Impl>(config, *this)) {}

SimProgrammer::~SimProgrammer() = default;

void SimProgrammer::PortOut(std::uint16_t port, std::uint8_t value) {
  ++now_;
  d_->Out(port, value);
}

// The full decode stays out of line: the poll answer then needs no stack frame.
std::uint8_t SimProgrammer::PortIn(std::uint16_t port) {
  if (++now_ < pollUntil_ && port == pollPort_) [[likely]] return d_->chip.BusyOutput();
  return d_->In(port);
}

void SimProgrammer::SetBase(std::uint16_t base) {
  d_->SetBase(base);
}

const SimConfig& SimProgrammer::Config() const { return d_->config; }

void SimProgrammer::SetChip(ChipModel chip) { d_->InsertCard(chip); }

std::vector<std::uint8_t>& SimProgrammer::Flash() {
  d_->Settle();
  return d_->chip.Array();
}

std::vector<std::uint8_t>& SimProgrammer::Sram() { return d_->sram; }

bool SimProgrammer::LoadCard(const std::string& dir) {
  std::optional<CardImage> image = ReadCardImage(dir);
  if (!image) return false;
  d_->InsertCard(image->chip);
  d_->chip.Array() = std::move(image->flash);
  d_->sram = std::move(image->sram);
  return true;
}

void SimProgrammer::SaveCard(const std::string& dir) const {
  // The poll answer is left as it is: a chip that goes busy here is only answered the long way.
  d_->chip.Settle(now_);
  WriteCardImage(dir, d_->config.chip, d_->chip.Array(), d_->sram);
}

SimFaults& SimProgrammer::Faults() {
  d_->watchFaults = true;  // for good: the caller may keep the reference
  d_->Rearm();
  return d_->faults;
}

void SimProgrammer::AdvanceMicros(std::uint64_t us) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - now_;
  if (us > room) us = room;
  now_ += us;
  d_->outside += us;
  d_->Settle();
}

std::uint64_t SimProgrammer::SimMicros() const { return now_ - d_->epoch; }

std::uint64_t SimProgrammer::AccessCount() const {
  return (now_ - d_->outside) - (d_->epoch - d_->outsideAtEpoch);
}

std::uint64_t SimProgrammer::BusyMicros() const { return d_->chip.BusyMicros(now_); }

void SimProgrammer::ResetCounters() {
  d_->epoch = now_;
  d_->outsideAtEpoch = d_->outside;
  d_->chip.ResetBusyMicros(now_);
}

}  // namespace quelmix::sim
