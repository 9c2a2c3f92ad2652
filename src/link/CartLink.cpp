#include "link/CartLink.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quelmix {

namespace {

// Control register values. Bit 5 (data direction) and bit 4 (interrupt enable) are never set.
constexpr std::uint8_t kControlSelect = 0x05;  // strobe + init
constexpr std::uint8_t kControlWrite = 0x01;   // strobe
constexpr std::uint8_t kControlRead = 0x00;
constexpr std::uint8_t kControlIdle = 0x04;  // init

using Register = CartLink::Register;
using Mode = CartLink::Mode;

constexpr int kPage = 256;
constexpr int kHalfPage = int(kMX29F1610A.unitBytes);
constexpr int kPagesPerBank = CartLink::kRomBank / kPage;
constexpr int kSramPages = CartLink::kSramBank / kPage;

constexpr std::uint32_t kActionRed = 0x0000FF;
constexpr std::uint32_t kActionGreen = 0x008000;
constexpr std::uint32_t kActionBlue = 0xFF0000;

// High address byte of ROM page p: bank 0 is seen at 0x0000-0x3FFF, every other bank at 0x4000.
std::uint8_t windowHigh(std::uint8_t bank, int page) {
  return static_cast<std::uint8_t>(bank == 0 ? page : (page | 0x40));
}

// A flash offset as the bank it lies in (bankMask wide) and the cartridge address it is seen at.
struct FlashAddress {
  std::uint8_t bank;
  std::uint16_t address;
};

FlashAddress splitFlashOffset(std::uint32_t offset, std::uint32_t bankMask) {
  const auto bank = static_cast<std::uint8_t>((offset >> 14) & bankMask);
  auto address = static_cast<std::uint16_t>(offset & 0x3FFF);
  if (bank != 0) address |= 0x4000;
  return {bank, address};
}

}  // namespace

CartLink::CartLink(Port* port, LinkHost* host) : port_(port), host_(host) {}

void CartLink::post(MessageColour colour, const std::string& text) { host_->statusMessage(colour, text); }

// ---- Port access

void CartLink::noPort() { throw PortError("No parallel port is open."); }

void CartLink::controlSelect() { portOut(static_cast<std::uint16_t>(controlPort), kControlSelect); }
void CartLink::controlWrite() { portOut(static_cast<std::uint16_t>(controlPort), kControlWrite); }
void CartLink::controlRead() { portOut(static_cast<std::uint16_t>(controlPort), kControlRead); }
void CartLink::controlIdle() { portOut(static_cast<std::uint16_t>(controlPort), kControlIdle); }

void CartLink::requestDirectIo() {
  if (directIoRequested) return;
#ifdef _WIN32
  // The handle stays open for the life of the process: closing it would take the I/O rights away.
  HANDLE h = CreateFileA("\\\\.\\giveio", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) post(kMessageError, "Failed to start GiveIO. Check it is installed and started.");
#endif
  // Elsewhere the right to reach the port comes with the port back end (ppdev or ioperm);
  // there is no driver to open, and only the once-per-lifetime flag remains.
  directIoRequested = true;
}

// ---- Bus cycles

void CartLink::selectRegister(Register reg) {
  controlSelect();
  portOut(static_cast<std::uint16_t>(eppAddressPort), static_cast<std::uint8_t>(reg));
}

void CartLink::writeRegister(Register reg, std::uint8_t value) {
  selectRegister(reg);
  controlWrite();
  portOut(static_cast<std::uint16_t>(eppDataPort), value);
}

void CartLink::openLink() {
  // Writing a 1 to the status register clears a pending EPP time-out on ports that latch it.
  portOut(static_cast<std::uint16_t>(statusPort), 0x01);
  setMode(Mode::Off);
  setMode(Mode::Single);
}

void CartLink::closeLink() {
  setMode(Mode::Off);
  controlIdle();
}

void CartLink::setCartAddress(std::uint16_t address) {
  writeRegister(Register::AddressLow, static_cast<std::uint8_t>(address & 0xFF));
  writeRegister(Register::AddressHigh, static_cast<std::uint8_t>(address >> 8));
  selectRegister(Register::Data);
  controlRead();
}

void CartLink::writeCartByte(std::uint16_t address, std::uint8_t value) {
  // Bit 15 cleared: this reaches the mapper registers in 0x0000-0x7FFF only.
  setMode(Mode::Single);
  writeRegister(Register::AddressLow, static_cast<std::uint8_t>(address & 0xFF));
  writeRegister(Register::AddressHigh, static_cast<std::uint8_t>((address >> 8) & 0x7F));
  writeRegister(Register::Data, value);
  controlRead();
}

void CartLink::writeCartData(std::uint8_t value) { writeRegister(Register::Data, value); }

std::uint8_t CartLink::readCartData() {
  selectRegister(Register::Data);
  controlRead();
  return portIn(static_cast<std::uint16_t>(eppDataPort));
}

void CartLink::writeFlashData(std::uint8_t value) {
  setMode(Mode::Flash);
  selectRegister(Register::Data);
  controlWrite();
  portOut(static_cast<std::uint16_t>(eppDataPort), value);
  setMode(Mode::Single);
  selectRegister(Register::Data);
}

void CartLink::setSecondaryBank(std::uint8_t value) {
  setCartAddress(0x4000);
  writeCartData(value);
}

void CartLink::startBlock(std::uint8_t high, std::uint8_t low, Mode mode) {
  writeRegister(Register::AddressHigh, high);
  writeRegister(Register::AddressLow, low);
  setMode(mode);
  selectRegister(Register::Data);
}

void CartLink::countRun(std::size_t bytes) {
  if (lastCycleAddress_) {
    lastCycleAddress_ = false;
    ++accesses_.cycleSwitches;
  }
  ++accesses_.blockRuns;
  accesses_.blockBytes += bytes;
}

void CartLink::outRun(const std::uint8_t* values, int count) {
  if (!port_) [[unlikely]]
    noPort();
  countRun(std::size_t(count));
  port_->portOutBlock(static_cast<std::uint16_t>(eppDataPort), values, std::size_t(count));
}

std::size_t CartLink::inRun(std::uint8_t* values, int count, const std::uint8_t* expected) {
  if (!port_) [[unlikely]]
    noPort();
  const std::size_t got =
      port_->portInBlock(static_cast<std::uint16_t>(eppDataPort), values, std::size_t(count), expected);
  // A compare that stopped early counts the cycles it looked at (ppdev's read() may have made
  // the whole run: a verify error is no time to be exact).
  countRun(got);
  return got;
}

void CartLink::readBlock(std::uint8_t* dst, int count) {
  controlRead();
  inRun(dst, count);
}

bool CartLink::readBackAgrees(const std::uint8_t* expected, int count) {
  controlRead();
  std::array<std::uint8_t, kPage> got{};
  const std::size_t read = inRun(got.data(), count);
  return read == std::size_t(count) && std::memcmp(got.data(), expected, read) == 0;
}

void CartLink::checkBufferRange(int offset, int count) const {
  if (offset < 0 || offset > kBufferSize - count)
    throw std::out_of_range("Link buffer offset " + std::to_string(offset) + " out of range.");
}

void CartLink::selectBank(std::uint8_t& bank) {
  if (mbc1Mode) {
    writeCartByte(0x6000, 0x00);
    // The upper two bank bits are sent only at a 32-bank boundary; banks in between rely on
    // the value left at 0x4000, so MBC1 banks are visited in ascending order.
    if ((bank & 0x1F) == 0) setSecondaryBank(static_cast<std::uint8_t>((bank >> 5) & 0x03));
    bank &= 0x1F;
  }
  writeCartByte(0x2000, bank);
}

void CartLink::readBank(std::uint8_t bank) {
  showAction("r");
  selectBank(bank);
  for (int p = 0; p < kPagesPerBank; ++p) {
    startBlock(windowHigh(bank, p), 0x00, Mode::Block);
    readBlock(&buffer[p * kPage], kPage);
  }
}

bool CartLink::verifyBank(std::uint8_t bank) {
  showAction("v");
  selectBank(bank);
  std::array<std::uint8_t, kPage> got;
  for (int p = 0; p < kPagesPerBank; ++p) {
    startBlock(windowHigh(bank, p), 0x00, Mode::Block);
    controlRead();
    const std::uint8_t* want = &buffer[p * kPage];
    // The run ends after the first byte that differs, as a byte-by-byte compare would.
    const std::size_t read = inRun(got.data(), kPage, want);
    const std::size_t last = read == 0 ? 0 : read - 1;
    if (read < std::size_t(kPage) || got[last] != want[last]) {
      post(kMessageError, "Verify Error at " + std::to_string(bank * kRomBank + p * kPage + int(last)));
      return false;
    }
  }
  return true;
}

// The pump turns are the wait on the simulator (each stands for a little of its time) and keep
// the window alive; on a real port they take next to no time, so a wait that must last is
// timed on the clock, and one that a poll follows adds nothing (the poll decides).
void CartLink::pause(int count, std::uint64_t realMicros) {
  if (count <= 0) return;
  const bool timed = realMicros > 0 && port_ && port_->realTime();
  const std::uint64_t start = timed ? clock_->nowMicros() : 0;
  int pumps = count / pumpDivisor_;
  if (pumps < 1) pumps = 1;
  for (int i = 0; i < pumps; ++i) host_->pump();
  if (!timed) return;
  for (;;) {
    if (host_->aborted()) throw LinkAborted{};
    const std::uint64_t waited = clock_->nowMicros() - start;
    if (waited >= realMicros) return;
    clock_->sleep(std::min(realMicros - waited, kPauseSliceMicros));
    host_->pump();
  }
}

void CartLink::showAction(const std::string& letter) {
  std::optional<std::uint32_t> colour;
  if (letter == "r")
    colour = kActionGreen;
  else if (letter == "w")
    colour = kActionRed;
  else if (letter == "v")
    colour = kActionBlue;
  host_->setAction(letter, colour);
  host_->pump();
}

// ---- Detection

bool CartLink::checkCard() {
  if (host_->directIoFirst()) requestDirectIo();
  host_->setLabel(LinkHost::Label::FlashRamSize, "(Not Found)");
  mbc1Mode = false;
  flashChip = nullptr;

  currentPortBase = host_->portBase();
  dataPort = currentPortBase;
  statusPort = static_cast<std::uint16_t>(currentPortBase + 1);
  controlPort = static_cast<std::uint16_t>(currentPortBase + 2);
  eppAddressPort = static_cast<std::uint16_t>(currentPortBase + 3);
  eppDataPort = static_cast<std::uint16_t>(currentPortBase + 4);

  openLink();
  if (!probeExchanger()) {
    host_->setLabel(LinkHost::Label::GBExchanger, "(Not Found)");
    return false;  // the probe has closed the link
  }
  host_->setLabel(LinkHost::Label::GBExchanger, "Found");
  flashSize = 0;
  sramBankCount = 0;
  if (detectFlash()) flashSize = std::int32_t(flashChip->bytes);
  sramBankCount = flashChip ? flashChip->sramBanks : kSramBanksWithoutChip;
  closeLink();
  return true;
}

bool CartLink::probeExchanger() {
  openLink();
  writeRegister(Register::AddressHigh, 0x12);
  writeRegister(Register::AddressLow, 0x34);
  const auto data = static_cast<std::uint16_t>(eppDataPort);
  selectRegister(Register::AddressHigh);
  controlRead();
  const std::uint8_t high = portIn(data);
  selectRegister(Register::AddressLow);
  controlRead();
  const std::uint8_t low = portIn(data);
  closeLink();
  return high == 0x12 && low == 0x34;
}

bool CartLink::detectFlash() {
  for (const FlashChip* chip : kFlashChips) {
    enterId(*chip);
    if (idAnswers(*chip)) {
      host_->setLabel(LinkHost::Label::FlashRamSize, chip->sizeName);
      sendCommand(*chip, 0xF0);  // back to reading the array
      flashChip = chip;
      return true;
    }
  }
  host_->setLabel(LinkHost::Label::FlashRamSize, "(Not Found)");
  // Whatever took the word-wide ID command last is put back to reading its array.
  reset16Mb();
  flashChip = nullptr;
  return false;
}

void CartLink::enterId(const FlashChip& chip) {
  if (chip.idEntry == IdEntry::SixCycles) {
    sendCommand(chip, 0x80);
    sendCommand(chip, 0x60);
  } else {
    sendCommand(chip, 0x90);
  }
  if (chip.idPumps > 0) {
    // No poll follows the ID entry: a chip that needs time reads its ID only after its own wait.
    ++accesses_.idWaits[chip.index()];
    pause(chip.idPumps, chip.idWaitMicros);
  }
}

bool CartLink::idAnswers(const FlashChip& chip) {
  setCartAddress(0x0000);
  if (readCartData() != chip.maker) return false;
  setCartAddress(chip.deviceAt);
  return readCartData() == chip.device;
}

void CartLink::writeFlashAt(std::uint8_t bank, std::uint16_t address, std::uint8_t value) {
  // The bank register write goes out in whatever mode register 2 holds at that moment.
  setCartAddress(0x2000);
  controlWrite();
  portOut(static_cast<std::uint16_t>(eppDataPort), bank);
  writeRegister(Register::AddressHigh, static_cast<std::uint8_t>(address >> 8));
  writeRegister(Register::AddressLow, static_cast<std::uint8_t>(address & 0xFF));
  writeFlashData(value);
}

void CartLink::writeFlash4Mb(std::uint32_t offset, std::uint8_t value) {
  const FlashAddress at = splitFlashOffset(offset, kW29C040.bankMask);
  writeFlashAt(at.bank, at.address, value);
}

void CartLink::writeFlash16Mb(std::uint32_t wordAddress, std::uint8_t value) {
  // The 16Mb part is wired for word commands: the byte address is twice the word address.
  setMode(Mode::Single);
  const FlashAddress at = splitFlashOffset(2 * wordAddress, kMX29F1610A.bankMask);
  writeFlashAt(at.bank, at.address, value);
}

void CartLink::writeFlashCommand(const FlashChip& chip, std::uint32_t address, std::uint8_t value) {
  if (chip.commandAddress == CommandAddress::Byte)
    writeFlash4Mb(address, value);
  else
    writeFlash16Mb(address, value);
}

void CartLink::sendCommand(const FlashChip& chip, std::uint8_t command) {
  writeFlashCommand(chip, 0x5555, 0xAA);
  writeFlashCommand(chip, 0x2AAA, 0x55);
  writeFlashCommand(chip, 0x5555, command);
}

void CartLink::reset16Mb() { sendCommand(kMX29F1610A, 0xF0); }

// ---- Erase and programming

bool CartLink::eraseFlash() { return eraseChip(flashChip ? *flashChip : kMX29F1610A); }

bool CartLink::eraseChip(const FlashChip& chip) {
  sendCommand(chip, 0x80);
  sendCommand(chip, 0x10);
  ++accesses_.chipErases[chip.index()];
  pause(chip.erasePumps);
  const bool ready = waitReady(chip, chip.erasePollBound);
  // A chip that answers with its status byte reads its array again only after a reset.
  if (chip.poll == BusyPoll::StatusByte) sendCommand(chip, 0xF0);
  if (!ready) {
    post(kMessageError, "erase error!!!");
    return false;
  }
  return true;
}

bool CartLink::waitReady(const FlashChip& chip, std::uint64_t boundMicros) {
  return chip.poll == BusyPoll::ToggleBit ? waitToggle4Mb(boundMicros) : waitStatus16Mb(boundMicros);
}

bool CartLink::programBank(std::uint8_t bank) {
  if (!flashChip) return false;
  return flashChip->unit == ProgramUnit::Page ? programBank4Mb(bank) : programBank16Mb(bank);
}

bool CartLink::programBank4Mb(std::uint8_t bank) {
  const FlashChip& chip = kW29C040;
  static_assert(kW29C040.unitBytes == kPage);
  showAction("w");
  for (int p = 0; p < kPagesPerBank; ++p) {
    const std::uint8_t* page = &buffer[p * kPage];
    for (int writesLeft = chip.unitTries;;) {
      unlock4MbProgram();
      writeCartByte(0x2000, bank);
      startBlock(windowHigh(bank, p), 0x00, Mode::FlashBlock);
      // The select left C at 0x05, which is what the block write wants.
      ++accesses_.unitsProgrammed[chip.index()];
      outRun(page, kPage);
      setMode(Mode::Single);
      // Poll at the page's last byte: the part toggles DQ6 there until the page is in.
      writeRegister(Register::AddressLow, 0xFF);
      if (!waitToggle4Mb(chip.unitPollBound)) post(kMessageError, "write error check(d6)!!!");
      writeRegister(Register::AddressLow, 0x00);
      setMode(Mode::Block);
      selectRegister(Register::Data);
      if (readBackAgrees(page, kPage)) break;
      if (--writesLeft == 0) {
        post(kMessageError, "retry write error!!!");
        return false;
      }
    }
  }
  return verifyBank(bank);
}

bool CartLink::programBank16Mb(std::uint8_t bank) {
  static_assert(2 * kMX29F1610A.unitBytes == kPage);
  showAction("w");
  for (int p = 0; p < kPagesPerBank; ++p) {
    const auto page = static_cast<std::uint8_t>(p);
    if (!programHalfPage16Mb(bank, 0x00, page, p * kPage)) return false;
    if (!programHalfPage16Mb(bank, 0x80, page, p * kPage + kHalfPage)) return false;
  }
  reset16Mb();
  return verifyBank(bank);
}

bool CartLink::programHalfPage16Mb(std::uint8_t bank, std::uint8_t addressLow, std::uint8_t page, int bufferOffset) {
  const FlashChip& chip = kMX29F1610A;
  checkBufferRange(bufferOffset, kHalfPage);
  const std::uint8_t* half = &buffer[bufferOffset];
  const std::uint8_t high = windowHigh(bank, page);
  for (int retries = chip.unitTries - 1;;) {
    unlock16MbProgram();
    writeCartByte(0x2000, bank);
    startBlock(high, addressLow, Mode::FlashBlock);
    ++accesses_.unitsProgrammed[chip.index()];
    outRun(half, kHalfPage);
    setMode(Mode::Single);
    pause(chip.unitPumps);
    if (!waitStatus16Mb(chip.unitPollBound)) {
      post(kMessageError, "write error wait status!!!");
      return false;
    }
    reset16Mb();
    writeCartByte(0x2000, bank);
    startBlock(high, addressLow, Mode::Block);
    if (readBackAgrees(half, kHalfPage)) return true;
    if (--retries < 0) {
      post(kMessageError, "Write failed... after retries.");
      return false;
    }
  }
}

// A poll of a chip that never finishes runs until its bound; a window that closes meanwhile
// must not wait for it. Asking the host costs nothing on the wire.
void CartLink::stopWhenAborted(std::uint32_t reads) {
  if (reads % kPollsPerAbortCheck == 0 && host_->aborted()) throw LinkAborted{};
}

// The accesses of a poll are tallied apart for as long as it runs, however it ends.
class CartLink::PollScope {
public:
  explicit PollScope(CartLink& link) : link_(link) { link_.polling_ = true; }
  ~PollScope() { link_.polling_ = false; }
  PollScope(const PollScope&) = delete;
  PollScope& operator=(const PollScope&) = delete;

private:
  CartLink& link_;
};

// The time bound of one poll, on a RealTime() port only (the simulator's polls end at their
// read counts). A poll that finds its time up still reads once more, and of a gap between two
// reads (the thread set aside) only kPollGapMicros count: a chip that finished meanwhile, or
// one that moves on only with the reads (the simulator behind the parallel-port stand-in), is
// not a stuck one. On the real programmer the chip goes on meanwhile, so that only lengthens
// the bound, and a thread set aside at every read still ends its poll.
class CartLink::PollBound {
public:
  PollBound(const CartLink& link, std::uint64_t boundMicros) {
    if (!link.port_ || !link.port_->realTime()) return;
    clock_ = link.clock_;
    last_ = clock_->nowMicros();
    deadline_ = last_ + boundMicros;
  }
  bool passed() {
    if (!clock_) return false;
    const std::uint64_t now = clock_->nowMicros();
    if (now - last_ > kPollGapMicros) deadline_ += now - last_ - kPollGapMicros;
    last_ = now;
    return now >= deadline_;
  }

private:
  LinkClock* clock_ = nullptr;
  std::uint64_t last_ = 0, deadline_ = 0;
};

bool CartLink::waitToggle4Mb(std::uint64_t boundMicros) {
  const PollScope poll(*this);
  PollBound bound(*this, boundMicros);
  // DQ6 toggles on every read while the part is busy; two equal reads in a row mean done.
  std::uint8_t previous = readCartData() & 0x40;
  for (std::uint32_t reads = 0; reads < togglePollLimit; ++reads) {
    stopWhenAborted(reads);
    const bool late = bound.passed();
    const std::uint8_t current = readCartData() & 0x40;
    if (current == previous) return true;
    if (late) return false;
    previous = current;
  }
  return false;
}

bool CartLink::waitStatus16Mb(std::uint64_t boundMicros) {
  const PollScope poll(*this);
  PollBound bound(*this, boundMicros);
  const auto data = static_cast<std::uint16_t>(eppDataPort);
  std::uint8_t status = readCartData();
  bool late = false;
  for (std::uint32_t reads = 1;; ++reads) {
    if ((status & 0xFC) == 0x80) return true;
    if (status & 0x20) {
      post(kMessageError, "Fail in erase!!!");
      return false;
    }
    if (status & 0x10) {
      post(kMessageError, "Fail in program flashRam!!!");
      return false;
    }
    if (reads >= statusPollLimit || late) {
      post(kMessageError, "Flash status never became ready.");
      return false;
    }
    stopWhenAborted(reads);
    late = bound.passed();
    status = portIn(data);
  }
}

void CartLink::unlock4MbProgram() { sendCommand(kW29C040, 0xA0); }

void CartLink::unlock16MbProgram() { sendCommand(kMX29F1610A, 0xA0); }

// ---- SRAM

void CartLink::enableSram() {
  openLink();
  // Mode 0x80 holds the address, so 0x0A and 0xC0 both land at 0x0000; the final 0x0A there
  // leaves the RAM enabled.
  setCartAddress(0x0000);
  writeCartData(0x0A);
  writeCartData(0xC0);
  setCartAddress(0xA000);
  writeCartData(0xA0);
  setCartAddress(0xA100);
  writeCartData(0xC0);
  setCartAddress(0x0000);
  writeCartData(0x0A);
}

namespace {
void checkSramPage(int page) {
  if (page < 0 || page >= kSramPages) throw std::out_of_range("SRAM page " + std::to_string(page) + " out of range.");
}
}  // namespace

void CartLink::readSramPage(int page, int offset) {
  checkSramPage(page);
  checkBufferRange(offset, kPage);
  startBlock(static_cast<std::uint8_t>(0xA0 + page), 0x00, Mode::Block);
  readBlock(&buffer[offset], kPage);
  setMode(Mode::Single);
}

void CartLink::writeSramPage(int page, int offset) {
  checkSramPage(page);
  checkBufferRange(offset, kPage);
  startBlock(static_cast<std::uint8_t>(0xA0 + page), 0x00, Mode::Block);
  controlWrite();
  outRun(&buffer[offset], kPage);
  setMode(Mode::Single);
}

void CartLink::clearSramPage(int page) {
  checkSramPage(page);
  startBlock(static_cast<std::uint8_t>(0xA0 + page), 0x00, Mode::Block);
  controlWrite();
  static constexpr std::array<std::uint8_t, kPage> kZeros{};
  outRun(kZeros.data(), kPage);
  setMode(Mode::Single);
}

}  // namespace quelmix
