#include "link/sim/SimProgrammer.h"

#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "link/sim/SimCardFiles.h"
#include "link/sim/SimFlashChip.h"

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
enum Register : std::uint8_t { kRegAddressLow = 0, kRegAddressHigh = 1, kRegMode = 2, kRegData = 3 };

// Mode register bits: bit 0 advances the held address after each data cycle, bit 1 turns a data
// write into a write cycle to the flash chip, bit 7 clear is the closed link.
constexpr std::uint8_t kModeIncrement = 0x01;
constexpr std::uint8_t kModeFlashWrite = 0x02;
constexpr std::uint8_t kModeOpen = 0x80;

constexpr std::uint16_t kSramStart = 0xA000, kSramEnd = 0xBFFF;
constexpr std::uint8_t kRamEnableValue = 0x0A;

}  // namespace

SimTiming timingFromEnvironment() {
  SimTiming timing;
  const char* value = std::getenv("QUELMIX_SIM_TIMING");
  if (value && std::string_view(value) == "instant") {
    timing.page4MbMicros = timing.erase4MbMicros = timing.halfPage16MbMicros = timing.erase16MbMicros = 0;
    timing.byteLoadMicros = 2;  // a page load still ends only after a pause in its bytes
  }
  return timing;
}

const FlashChip* flashChipOf(ChipModel chip) {
  switch (chip) {
    case ChipModel::Flash4Mb:
      return &kW29C040;
    case ChipModel::Flash16Mb:
      return &kMX29F1610A;
    case ChipModel::None:
      break;
  }
  return nullptr;
}

std::size_t flashBytes(ChipModel chip) {
  const FlashChip* flash = flashChipOf(chip);
  return flash ? flash->bytes : 0;
}

int sramBanks(ChipModel chip) {
  const FlashChip* flash = flashChipOf(chip);
  return flash ? flash->sramBanks : 4;
}

std::size_t sramBytes(ChipModel chip) { return static_cast<std::size_t>(sramBanks(chip)) * 0x2000; }

struct SimProgrammer::Impl {
  explicit Impl(const SimConfig& c) : config(c), chip(faults, config.timing) {
    wired = config.programmerPresent;
    insertCard(config.chip);
  }

  SimConfig config;
  SimFaults faults;
  SimFlashChip chip;
  std::vector<std::uint8_t> sram;
  std::uint8_t sramBankMask = 3;

  // The PC's parallel port.
  std::uint8_t control = 0;  // the control register: the EPP hardware drives the strobes itself
  bool wired = true;         // a programmer on the cable (config.programmerPresent)

  // The programmer's registers.
  std::uint16_t held = 0;  // the held address: registers 0 (low byte) and 1 (high byte)
  std::uint8_t selected = 0;
  std::uint8_t mode = 0;

  // The card's mapper.
  std::uint8_t romBank = 1;
  std::uint8_t secondary = 0;
  bool ramEnabled = false;
  bool mbc1 = false;

  // The clock: simulated microseconds since power-on, one per port access plus the time that
  // passed outside port accesses. The counters count from the epoch.
  std::uint64_t now = 0;
  std::uint64_t outside = 0;
  std::uint64_t epoch = 0, outsideAtEpoch = 0;

  bool present() const { return wired && !faults.noProgrammer && faults.unplugAfter != 0; }
  bool cardInSlot() const { return faults.pullCardAfter != 0; }

  // An access has ended: the faults that wait for a number of them come nearer.
  void countDown() {
    if (faults.pullCardAfter > 0) --faults.pullCardAfter;
    if (faults.unplugAfter > 0) --faults.unplugAfter;
  }

  void insertCard(ChipModel model) {
    config.chip = model;
    chip.insert(model);
    sram.assign(sramBytes(model), 0x00);
    sramBankMask = static_cast<std::uint8_t>(sramBanks(model) - 1);
  }

  void out(std::uint16_t port, std::uint8_t value) {
    switch (static_cast<std::uint16_t>(port - config.base)) {
      case kControlOffset:
        // The PC's own register, written whatever is on the cable.
        control = value;
        return;
      case kEppAddressOffset:
        if (present()) selected = value & 0x03;
        return;
      case kEppDataOffset:
        if (present()) dataWrite(value);
        return;
      default:  // data latch, status (a write clears the EPP time-out bit), anything else
        return;
    }
  }

  std::uint8_t in(std::uint16_t port) {
    if (!present()) return 0xFF;
    switch (static_cast<std::uint16_t>(port - config.base)) {
      case kStatusOffset:
        return kStatusIdle;
      case kControlOffset:
        return static_cast<std::uint8_t>((control & 0x3F) | 0xC0);
      case kEppAddressOffset:
        return selected;
      case kEppDataOffset:
        return dataRead();
      default:
        return 0xFF;
    }
  }

  void dataWrite(std::uint8_t value) {
    switch (selected) {
      case kRegAddressLow:
        held = static_cast<std::uint16_t>((held & 0xFF00) | value);
        break;
      case kRegAddressHigh:
        held = static_cast<std::uint16_t>((held & 0x00FF) | value << 8);
        break;
      case kRegMode:
        mode = value;
        if (!(value & kModeOpen)) resetMapper();
        break;
      case kRegData:
        cartWrite(value);
        break;
    }
  }

  std::uint8_t dataRead() {
    switch (selected) {
      case kRegAddressLow:
        return static_cast<std::uint8_t>(held);
      case kRegAddressHigh:
        return static_cast<std::uint8_t>(held >> 8);
      case kRegMode:
        return mode;
      default:
        return cartRead();
    }
  }

  // The address counter is the low address register: it wraps inside the 256-byte page, so
  // every page transfer latches its own high byte (and a flash address stays one).
  void advance() {
    if (mode & kModeIncrement) held = static_cast<std::uint16_t>((held & 0xFF00) | ((held + 1) & 0x00FF));
  }

  static bool inSram(std::uint16_t address) { return address >= kSramStart && address <= kSramEnd; }

  std::uint32_t sramOffset(std::uint16_t address) const {
    return static_cast<std::uint32_t>(secondary & sramBankMask) << 13 | (address & 0x1FFFu);
  }

  // The flash offset a read cycle at a ROM address (below 0x8000) reaches through the mapper.
  // The chip sees only the address lines it has: bank bits past its size are not wired.
  std::uint32_t readOffset(std::uint16_t address) const {
    std::uint32_t lowerBank = 0, upperBank = romBank;
    if (mbc1) {
      lowerBank = static_cast<std::uint32_t>(secondary & 0x03) << 5;
      const std::uint32_t low5 = romBank & 0x1Fu;
      upperBank = lowerBank | (low5 ? low5 : 1u);  // an MBC1 never maps bank 0 into the upper window
    }
    const std::uint32_t bank = address < 0x4000 ? lowerBank : upperBank;
    return ((bank << 14) & chip.offsetMask()) | (address & 0x3FFFu);
  }

  // The flash offset a write cycle reaches: the bank register's own lines, whatever mapping the
  // reads use.
  std::uint32_t writeOffset(std::uint16_t address) const {
    const std::uint32_t bank = address < 0x4000 ? 0u : romBank;
    return (bank << 14 | (address & 0x3FFFu)) & chip.offsetMask();
  }

  void cartWrite(std::uint8_t value) {
    const std::uint16_t address = held;
    if (!cardInSlot()) {
      // Nothing on the cartridge bus takes the cycle.
    } else if (mode & kModeFlashWrite) {
      // The flash's write strobe; the mapper does not see the cycle.
      if (address < 0x8000) chip.write(writeOffset(address), value, now);
    } else if (address < 0x8000) {
      mapperWrite(address, value);
    } else if (inSram(address) && ramEnabled) {
      sram[sramOffset(address)] = value;
    }
    advance();
  }

  std::uint8_t cartRead() {
    const std::uint16_t address = held;
    std::uint8_t value = 0xFF;  // nothing drives the bus
    if (!cardInSlot()) {
      // The bus floats high.
    } else if (address < 0x8000) {
      value = chip.read(readOffset(address), now);
    } else if (inSram(address) && ramEnabled) {
      const std::uint32_t offset = sramOffset(address);
      value = sram[offset];
      if (static_cast<std::int64_t>(offset) == faults.flakySramAddress) value ^= 0x01;
    }
    advance();
    return value | faults.stuckDataLines;
  }

  void mapperWrite(std::uint16_t address, std::uint8_t value) {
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
  }

  void resetMapper() {
    romBank = 1;
    secondary = 0;
    ramEnabled = false;
    mbc1 = false;
  }
};

SimProgrammer::SimProgrammer(SimConfig config) : d_(std::make_unique<Impl>(config)) {}

SimProgrammer::~SimProgrammer() = default;

void SimProgrammer::portOut(std::uint16_t port, std::uint8_t value) {
  ++d_->now;
  d_->out(port, value);
  d_->countDown();
}

std::uint8_t SimProgrammer::portIn(std::uint16_t port) {
  ++d_->now;
  const std::uint8_t value = d_->in(port);
  d_->countDown();
  return value;
}

void SimProgrammer::setBase(std::uint16_t base) { d_->config.base = base; }

const SimConfig& SimProgrammer::config() const { return d_->config; }

void SimProgrammer::setChip(ChipModel chip) { d_->insertCard(chip); }

std::vector<std::uint8_t>& SimProgrammer::flash() {
  d_->chip.settle(d_->now);
  return d_->chip.array();
}

std::vector<std::uint8_t>& SimProgrammer::sram() { return d_->sram; }

bool SimProgrammer::loadCard(const std::string& dir) {
  std::optional<CardImage> image = readCardImage(dir);
  if (!image) return false;
  insertCard(std::move(*image));
  return true;
}

void SimProgrammer::saveCard(const std::string& dir) const { writeCardImage(dir, card()); }

CardImage SimProgrammer::card() const {
  d_->chip.settle(d_->now);
  return CardImage{d_->config.chip, d_->chip.array(), d_->sram};
}

void SimProgrammer::insertCard(CardImage card) {
  d_->insertCard(card.chip);
  if (card.flash.size() == d_->chip.array().size()) d_->chip.array() = std::move(card.flash);
  if (card.sram.size() == d_->sram.size()) d_->sram = std::move(card.sram);
}

void SimProgrammer::setFaults(const SimFaults& faults) { d_->faults = faults; }

const SimFaults& SimProgrammer::faults() const { return d_->faults; }

void SimProgrammer::advanceMicros(std::uint64_t us) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - d_->now;
  if (us > room) us = room;
  d_->now += us;
  d_->outside += us;
  d_->chip.settle(d_->now);
}

std::uint64_t SimProgrammer::simMicros() const { return d_->now - d_->epoch; }

std::uint64_t SimProgrammer::accessCount() const { return (d_->now - d_->outside) - (d_->epoch - d_->outsideAtEpoch); }

std::uint64_t SimProgrammer::busyMicros() const { return d_->chip.busyMicros(d_->now); }

void SimProgrammer::resetCounters() {
  d_->epoch = d_->now;
  d_->outsideAtEpoch = d_->outside;
  d_->chip.resetBusyMicros(d_->now);
}

}  // namespace quelmix::sim
