#include "cart/link/CartLink.h"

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
constexpr std::uint8_t kControlIdle = 0x04;    // init

// Programmer registers.
constexpr std::uint8_t kRegAddressLow = 0;
constexpr std::uint8_t kRegAddressHigh = 1;
constexpr std::uint8_t kRegMode = 2;
constexpr std::uint8_t kRegData = 3;

// Programmer modes.
constexpr std::uint8_t kModeOff = 0x00;
constexpr std::uint8_t kModeSingle = 0x80;      // address held
constexpr std::uint8_t kModeBlock = 0x81;       // address advances after every cycle
constexpr std::uint8_t kModeFlash = 0x82;       // one flash write
constexpr std::uint8_t kModeFlashBlock = 0x83;  // flash writes, address advances

constexpr int kPage = 256;
constexpr int kHalfPage = 128;
constexpr int kPagesPerBank = CartLink::kRomBank / kPage;
constexpr int kSramPages = CartLink::kSramBank / kPage;

constexpr int kWrites4MbPage = 16;
constexpr int kRetries16MbHalfPage = 3;

constexpr std::uint32_t kActionRed = 0x0000FF;
constexpr std::uint32_t kActionGreen = 0x008000;
constexpr std::uint32_t kActionBlue = 0xFF0000;

// High address byte of ROM page p: bank 0 is seen at 0x0000-0x3FFF, every other bank at 0x4000.
std::uint8_t WindowHigh(std::uint8_t bank, int page) {
  return static_cast<std::uint8_t>(bank == 0 ? page : (page | 0x40));
}

// A flash offset as the bank it lies in (bankMask wide) and the cartridge address it is seen at.
struct FlashAddress {
  std::uint8_t bank;
  std::uint16_t address;
};

FlashAddress SplitFlashOffset(std::uint32_t offset, std::uint32_t bankMask) {
  const auto bank = static_cast<std::uint8_t>((offset >> 14) & bankMask);
  auto address = static_cast<std::uint16_t>(offset & 0x3FFF);
  if (bank != 0) address |= 0x4000;
  return {bank, address};
}

}  // namespace

CartLink::CartLink(Port* port, LinkHost* host) : port_(port), host_(host) {}

void CartLink::Post(MsgColour colour, const std::string& text) { host_->StatusMessage(colour, text); }

// ---- Port access

void CartLink::NoPort() { throw PortError("No parallel port is open."); }

void CartLink::ControlSelect() { PortOut(static_cast<std::uint16_t>(ControlPort), kControlSelect); }
void CartLink::ControlWrite() { PortOut(static_cast<std::uint16_t>(ControlPort), kControlWrite); }
void CartLink::ControlRead() { PortOut(static_cast<std::uint16_t>(ControlPort), kControlRead); }
void CartLink::ControlIdle() { PortOut(static_cast<std::uint16_t>(ControlPort), kControlIdle); }

void CartLink::OpenGiveIO() {
  if (GiveIOOpened) return;
#ifdef _WIN32
  // The handle stays open for the life of the process: closing it would take the I/O rights away.
  HANDLE h = CreateFileA("\\\\.\\giveio", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    Post(clMsgError, "Failed to start GiveIO. Check it is installed and started.");
#endif
  // Elsewhere the right to reach the port comes with the port back end (ppdev or ioperm);
  // there is no driver to open, and only the once-per-lifetime flag remains.
  GiveIOOpened = true;
}

// ---- Bus cycles

void CartLink::SelectRegister(std::uint8_t reg) {
  ControlSelect();
  PortOut(static_cast<std::uint16_t>(EppAddressPort), reg);
}

void CartLink::WriteRegister(std::uint8_t reg, std::uint8_t value) {
  SelectRegister(reg);
  ControlWrite();
  PortOut(static_cast<std::uint16_t>(EppDataPort), value);
}

void CartLink::OpenLink() {
  // Writing a 1 to the status register clears a pending EPP time-out on ports that latch it.
  PortOut(static_cast<std::uint16_t>(StatusPort), 0x01);
  WriteRegister(kRegMode, kModeOff);
  WriteRegister(kRegMode, kModeSingle);
}

void CartLink::CloseLink() {
  WriteRegister(kRegMode, kModeOff);
  ControlIdle();
}

void CartLink::SetCartAddress(std::uint16_t address) {
  WriteRegister(kRegAddressLow, static_cast<std::uint8_t>(address & 0xFF));
  WriteRegister(kRegAddressHigh, static_cast<std::uint8_t>(address >> 8));
  SelectRegister(kRegData);
  ControlRead();
}

void CartLink::WriteCartByte(std::uint16_t address, std::uint8_t value) {
  // Bit 15 cleared: this reaches the mapper registers in 0x0000-0x7FFF only.
  WriteRegister(kRegMode, kModeSingle);
  WriteRegister(kRegAddressLow, static_cast<std::uint8_t>(address & 0xFF));
  WriteRegister(kRegAddressHigh, static_cast<std::uint8_t>((address >> 8) & 0x7F));
  WriteRegister(kRegData, value);
  ControlRead();
}

void CartLink::WriteCartData(std::uint8_t value) { WriteRegister(kRegData, value); }

std::uint8_t CartLink::ReadCartData() {
  SelectRegister(kRegData);
  ControlRead();
  return PortIn(static_cast<std::uint16_t>(EppDataPort));
}

void CartLink::WriteFlashData(std::uint8_t value) {
  WriteRegister(kRegMode, kModeFlash);
  SelectRegister(kRegData);
  ControlWrite();
  PortOut(static_cast<std::uint16_t>(EppDataPort), value);
  WriteRegister(kRegMode, kModeSingle);
  SelectRegister(kRegData);
}

void CartLink::SetSecondaryBank(std::uint8_t value) {
  SetCartAddress(0x4000);
  WriteCartData(value);
}

void CartLink::StartBlock(std::uint8_t high, std::uint8_t low, std::uint8_t mode) {
  WriteRegister(kRegAddressHigh, high);
  WriteRegister(kRegAddressLow, low);
  WriteRegister(kRegMode, mode);
  SelectRegister(kRegData);
}

void CartLink::CountRun(std::size_t bytes) {
  if (lastCycleAddress_) {
    lastCycleAddress_ = false;
    ++accesses_.cycleSwitches;
  }
  ++accesses_.blockRuns;
  accesses_.blockBytes += bytes;
}

void CartLink::OutRun(const std::uint8_t* values, int count) {
  if (!port_) [[unlikely]] NoPort();
  CountRun(std::size_t(count));
  port_->PortOutBlock(static_cast<std::uint16_t>(EppDataPort), values, std::size_t(count));
}

std::size_t CartLink::InRun(std::uint8_t* values, int count, const std::uint8_t* expected) {
  if (!port_) [[unlikely]] NoPort();
  const std::size_t got = port_->PortInBlock(static_cast<std::uint16_t>(EppDataPort), values, std::size_t(count), expected);
  // A compare that stopped early counts the cycles it looked at (ppdev's read() may have made
  // the whole run: a verify error is no time to be exact).
  CountRun(got);
  return got;
}

void CartLink::ReadBlock(std::uint8_t* dst, int count) {
  ControlRead();
  InRun(dst, count);
}

bool CartLink::ReadBackAgrees(const std::uint8_t* expected, int count) {
  ControlRead();
  std::array<std::uint8_t, kPage> got{};
  const std::size_t read = InRun(got.data(), count);
  return read == std::size_t(count) && std::memcmp(got.data(), expected, read) == 0;
}

void CartLink::CheckBufferRange(int offset, int count) const {
  if (offset < 0 || offset > kBufferSize - count)
    throw std::out_of_range("Link buffer offset " + std::to_string(offset) + " out of range.");
}

void CartLink::SelectBank(std::uint8_t& bank) {
  if (Mbc1Mode) {
    WriteCartByte(0x6000, 0x00);
    // The upper two bank bits are sent only at a 32-bank boundary; banks in between rely on
    // the value left at 0x4000, so MBC1 banks are visited in ascending order.
    if ((bank & 0x1F) == 0) SetSecondaryBank(static_cast<std::uint8_t>((bank >> 5) & 0x03));
    bank &= 0x1F;
  }
  WriteCartByte(0x2000, bank);
}

void CartLink::ReadBank(std::uint8_t bank) {
  ShowAction("r");
  SelectBank(bank);
  for (int p = 0; p < kPagesPerBank; ++p) {
    StartBlock(WindowHigh(bank, p), 0x00, kModeBlock);
    ReadBlock(&Buffer[p * kPage], kPage);
  }
}

bool CartLink::VerifyBank(std::uint8_t bank) {
  ShowAction("v");
  SelectBank(bank);
  std::array<std::uint8_t, kPage> got;
  for (int p = 0; p < kPagesPerBank; ++p) {
    StartBlock(WindowHigh(bank, p), 0x00, kModeBlock);
    ControlRead();
    const std::uint8_t* want = &Buffer[p * kPage];
    // The run ends after the first byte that differs, as a byte-by-byte compare would.
    const std::size_t read = InRun(got.data(), kPage, want);
    const std::size_t last = read == 0 ? 0 : read - 1;
    if (read < std::size_t(kPage) || got[last] != want[last]) {
      Post(clMsgError, "Verify Error at " + std::to_string(bank * kRomBank + p * kPage + int(last)));
      return false;
    }
  }
  return true;
}

// The pump turns are the wait on the simulator (each stands for a little of its time) and keep
// the window alive; on a real port they take next to no time, so a wait that must last is
// timed on the clock, and one that a poll follows adds nothing (the poll decides).
void CartLink::Pause(int count, std::uint64_t realMicros) {
  if (count <= 0) return;
  const bool timed = realMicros > 0 && port_ && port_->RealTime();
  const std::uint64_t start = timed ? clock_->NowMicros() : 0;
  int pumps = count / pumpDivisor_;
  if (pumps < 1) pumps = 1;
  for (int i = 0; i < pumps; ++i) host_->Pump();
  if (!timed) return;
  for (;;) {
    if (host_->Aborted()) throw LinkAborted{};
    const std::uint64_t waited = clock_->NowMicros() - start;
    if (waited >= realMicros) return;
    clock_->Sleep(std::min(realMicros - waited, kPauseSliceMicros));
    host_->Pump();
  }
}

void CartLink::ShowAction(const std::string& letter) {
  std::optional<std::uint32_t> colour;
  if (letter == "r") colour = kActionGreen;
  else if (letter == "w") colour = kActionRed;
  else if (letter == "v") colour = kActionBlue;
  host_->SetAction(letter, colour);
  host_->Pump();
}

// ---- Detection

bool CartLink::CheckCard() {
  if (host_->WindowsNTPatch()) OpenGiveIO();
  host_->SetLabel(LinkHost::Label::FlashRamSize, "(Not Found)");
  Mbc1Mode = false;
  ChipKind = 2;

  CurrentPortBase = host_->PortBase();
  DataPort = CurrentPortBase;
  StatusPort = static_cast<std::uint16_t>(CurrentPortBase + 1);
  ControlPort = static_cast<std::uint16_t>(CurrentPortBase + 2);
  EppAddressPort = static_cast<std::uint16_t>(CurrentPortBase + 3);
  EppDataPort = static_cast<std::uint16_t>(CurrentPortBase + 4);

  OpenLink();
  if (!ProbeExchanger()) {
    host_->SetLabel(LinkHost::Label::GBExchanger, "(Not Found)");
    return false;  // the probe has closed the link
  }
  host_->SetLabel(LinkHost::Label::GBExchanger, "Found");
  FlashSize = 0;
  SramBankCount = 0;
  if (DetectFlash()) {
    if (ChipKind == 0) FlashSize = 0x80000;
    else if (ChipKind == 1) FlashSize = 0x200000;
  } else {
    SramBankCount = 4;
  }
  if (ChipKind == 0) SramBankCount = 4;
  else if (ChipKind == 1) SramBankCount = 16;
  CloseLink();
  return true;
}

bool CartLink::ProbeExchanger() {
  OpenLink();
  WriteRegister(kRegAddressHigh, 0x12);
  WriteRegister(kRegAddressLow, 0x34);
  const auto data = static_cast<std::uint16_t>(EppDataPort);
  SelectRegister(kRegAddressHigh);
  ControlRead();
  const std::uint8_t high = PortIn(data);
  SelectRegister(kRegAddressLow);
  ControlRead();
  const std::uint8_t low = PortIn(data);
  CloseLink();
  return high == 0x12 && low == 0x34;
}

bool CartLink::DetectFlash() {
  WriteFlash4Mb(0x5555, 0xAA);
  WriteFlash4Mb(0x2AAA, 0x55);
  WriteFlash4Mb(0x5555, 0x80);
  WriteFlash4Mb(0x5555, 0xAA);
  WriteFlash4Mb(0x2AAA, 0x55);
  WriteFlash4Mb(0x5555, 0x60);
  // No poll follows the ID entry: the 4Mb chip's ID reads only after its own wait.
  ++accesses_.idWaits[FlashChipIndex(0)];
  Pause(201, kW29C040.idWaitMicros);
  SetCartAddress(0x0000);
  if (ReadCartData() == kW29C040.maker) {
    SetCartAddress(0x0001);
    if (ReadCartData() == kW29C040.device) {
      host_->SetLabel(LinkHost::Label::FlashRamSize, "4Mb");
      WriteFlash4Mb(0x5555, 0xAA);
      WriteFlash4Mb(0x2AAA, 0x55);
      WriteFlash4Mb(0x5555, 0xF0);
      ChipKind = 0;
      return true;
    }
  }

  WriteFlash16Mb(0x5555, 0xAA);
  WriteFlash16Mb(0x2AAA, 0x55);
  WriteFlash16Mb(0x5555, 0x90);
  SetCartAddress(0x0000);
  if (ReadCartData() == kMX29F1610A.maker) {
    SetCartAddress(0x0002);
    if (ReadCartData() == kMX29F1610A.device) {
      host_->SetLabel(LinkHost::Label::FlashRamSize, "16Mb");
      Reset16Mb();
      ChipKind = 1;
      return true;
    }
  }
  host_->SetLabel(LinkHost::Label::FlashRamSize, "(Not Found)");
  Reset16Mb();
  ChipKind = 2;
  return false;
}

void CartLink::WriteFlashAt(std::uint8_t bank, std::uint16_t address, std::uint8_t value) {
  // The bank register write goes out in whatever mode register 2 holds at that moment.
  SetCartAddress(0x2000);
  ControlWrite();
  PortOut(static_cast<std::uint16_t>(EppDataPort), bank);
  WriteRegister(kRegAddressHigh, static_cast<std::uint8_t>(address >> 8));
  WriteRegister(kRegAddressLow, static_cast<std::uint8_t>(address & 0xFF));
  WriteFlashData(value);
}

void CartLink::WriteFlash4Mb(std::uint32_t offset, std::uint8_t value) {
  const FlashAddress at = SplitFlashOffset(offset, 0x1F);
  WriteFlashAt(at.bank, at.address, value);
}

void CartLink::WriteFlash16Mb(std::uint32_t wordAddress, std::uint8_t value) {
  // The 16Mb part is wired for word commands: the byte address is twice the word address.
  WriteRegister(kRegMode, kModeSingle);
  const FlashAddress at = SplitFlashOffset(2 * wordAddress, 0xFF);
  WriteFlashAt(at.bank, at.address, value);
}

void CartLink::Reset16Mb() {
  WriteFlash16Mb(0x5555, 0xAA);
  WriteFlash16Mb(0x2AAA, 0x55);
  WriteFlash16Mb(0x5555, 0xF0);
}

// ---- Erase and programming

bool CartLink::EraseFlash() { return ChipKind == 0 ? EraseChip4Mb() : EraseChip16Mb(); }

bool CartLink::EraseChip4Mb() {
  WriteFlash4Mb(0x5555, 0xAA);
  WriteFlash4Mb(0x2AAA, 0x55);
  WriteFlash4Mb(0x5555, 0x80);
  WriteFlash4Mb(0x5555, 0xAA);
  WriteFlash4Mb(0x2AAA, 0x55);
  WriteFlash4Mb(0x5555, 0x10);
  ++accesses_.chipErases[FlashChipIndex(0)];
  Pause(65536);
  if (!WaitToggle4Mb(kW29C040.erasePollBound)) {
    Post(clMsgError, "erase error!!!");
    return false;
  }
  return true;
}

bool CartLink::EraseChip16Mb() {
  WriteFlash16Mb(0x5555, 0xAA);
  WriteFlash16Mb(0x2AAA, 0x55);
  WriteFlash16Mb(0x5555, 0x80);
  WriteFlash16Mb(0x5555, 0xAA);
  WriteFlash16Mb(0x2AAA, 0x55);
  WriteFlash16Mb(0x5555, 0x10);
  ++accesses_.chipErases[FlashChipIndex(1)];
  Pause(1001);
  const bool ready = WaitStatus16Mb(kMX29F1610A.erasePollBound);
  Reset16Mb();
  if (!ready) {
    Post(clMsgError, "erase error!!!");
    return false;
  }
  return true;
}

bool CartLink::ProgramBank(std::uint8_t bank) {
  if (ChipKind == 0) return ProgramBank4Mb(bank);
  if (ChipKind == 1) return ProgramBank16Mb(bank);
  return false;
}

bool CartLink::ProgramBank4Mb(std::uint8_t bank) {
  ShowAction("w");
  for (int p = 0; p < kPagesPerBank; ++p) {
    const std::uint8_t* page = &Buffer[p * kPage];
    for (int writesLeft = kWrites4MbPage;;) {
      Unlock4MbProgram();
      WriteCartByte(0x2000, bank);
      StartBlock(WindowHigh(bank, p), 0x00, kModeFlashBlock);
      // The select left C at 0x05, which is what the block write wants.
      ++accesses_.unitsProgrammed[FlashChipIndex(0)];
      OutRun(page, kPage);
      WriteRegister(kRegMode, kModeSingle);
      // Poll at the page's last byte: the part toggles DQ6 there until the page is in.
      WriteRegister(kRegAddressLow, 0xFF);
      if (!WaitToggle4Mb()) Post(clMsgError, "write error check(d6)!!!");
      WriteRegister(kRegAddressLow, 0x00);
      WriteRegister(kRegMode, kModeBlock);
      SelectRegister(kRegData);
      if (ReadBackAgrees(page, kPage)) break;
      if (--writesLeft == 0) {
        Post(clMsgError, "retry write error!!!");
        return false;
      }
    }
  }
  return VerifyBank(bank);
}

bool CartLink::ProgramBank16Mb(std::uint8_t bank) {
  ShowAction("w");
  for (int p = 0; p < kPagesPerBank; ++p) {
    const auto page = static_cast<std::uint8_t>(p);
    if (!ProgramHalfPage16Mb(bank, 0x00, page, p * kPage)) return false;
    if (!ProgramHalfPage16Mb(bank, 0x80, page, p * kPage + kHalfPage)) return false;
  }
  Reset16Mb();
  return VerifyBank(bank);
}

bool CartLink::ProgramHalfPage16Mb(std::uint8_t bank, std::uint8_t addressLow, std::uint8_t page,
                                   int bufferOffset) {
  CheckBufferRange(bufferOffset, kHalfPage);
  const std::uint8_t* half = &Buffer[bufferOffset];
  const std::uint8_t high = WindowHigh(bank, page);
  for (int retries = kRetries16MbHalfPage;;) {
    Unlock16MbProgram();
    WriteCartByte(0x2000, bank);
    StartBlock(high, addressLow, kModeFlashBlock);
    ++accesses_.unitsProgrammed[FlashChipIndex(1)];
    OutRun(half, kHalfPage);
    WriteRegister(kRegMode, kModeSingle);
    Pause(201);
    if (!WaitStatus16Mb()) {
      Post(clMsgError, "write error wait status!!!");
      return false;
    }
    Reset16Mb();
    WriteCartByte(0x2000, bank);
    StartBlock(high, addressLow, kModeBlock);
    if (ReadBackAgrees(half, kHalfPage)) return true;
    if (--retries < 0) {
      Post(clMsgError, "Write failed... after retries.");
      return false;
    }
  }
}

// A poll of a chip that never finishes runs until its bound; a window that closes meanwhile
// must not wait for it. Asking the host costs nothing on the wire.
void CartLink::StopWhenAborted(std::uint32_t reads) {
  if (reads % kPollsPerAbortCheck == 0 && host_->Aborted()) throw LinkAborted{};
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
    if (!link.port_ || !link.port_->RealTime()) return;
    clock_ = link.clock_;
    last_ = clock_->NowMicros();
    deadline_ = last_ + boundMicros;
  }
  bool Passed() {
    if (!clock_) return false;
    const std::uint64_t now = clock_->NowMicros();
    if (now - last_ > kPollGapMicros) deadline_ += now - last_ - kPollGapMicros;
    last_ = now;
    return now >= deadline_;
  }

private:
  LinkClock* clock_ = nullptr;
  std::uint64_t last_ = 0, deadline_ = 0;
};

bool CartLink::WaitToggle4Mb(std::uint64_t boundMicros) {
  const PollScope poll(*this);
  PollBound bound(*this, boundMicros);
  // DQ6 toggles on every read while the part is busy; two equal reads in a row mean done.
  std::uint8_t previous = ReadCartData() & 0x40;
  for (std::uint32_t reads = 0; reads < TogglePollLimit; ++reads) {
    StopWhenAborted(reads);
    const bool late = bound.Passed();
    const std::uint8_t current = ReadCartData() & 0x40;
    if (current == previous) return true;
    if (late) return false;
    previous = current;
  }
  return false;
}

bool CartLink::WaitStatus16Mb(std::uint64_t boundMicros) {
  const PollScope poll(*this);
  PollBound bound(*this, boundMicros);
  const auto data = static_cast<std::uint16_t>(EppDataPort);
  std::uint8_t status = ReadCartData();
  bool late = false;
  for (std::uint32_t reads = 1;; ++reads) {
    if ((status & 0xFC) == 0x80) return true;
    if (status & 0x20) {
      Post(clMsgError, "Fail in erase!!!");
      return false;
    }
    if (status & 0x10) {
      Post(clMsgError, "Fail in program flashRam!!!");
      return false;
    }
    if (reads >= StatusPollLimit || late) {
      Post(clMsgError, "Flash status never became ready.");
      return false;
    }
    StopWhenAborted(reads);
    late = bound.Passed();
    status = PortIn(data);
  }
}

void CartLink::Unlock4MbProgram() {
  WriteFlash4Mb(0x5555, 0xAA);
  WriteFlash4Mb(0x2AAA, 0x55);
  WriteFlash4Mb(0x5555, 0xA0);
}

void CartLink::Unlock16MbProgram() {
  WriteFlash16Mb(0x5555, 0xAA);
  WriteFlash16Mb(0x2AAA, 0x55);
  WriteFlash16Mb(0x5555, 0xA0);
}

// ---- SRAM

void CartLink::EnableSram() {
  OpenLink();
  // Mode 0x80 holds the address, so 0x0A and 0xC0 both land at 0x0000; the final 0x0A there
  // leaves the RAM enabled.
  SetCartAddress(0x0000);
  WriteCartData(0x0A);
  WriteCartData(0xC0);
  SetCartAddress(0xA000);
  WriteCartData(0xA0);
  SetCartAddress(0xA100);
  WriteCartData(0xC0);
  SetCartAddress(0x0000);
  WriteCartData(0x0A);
}

namespace {
void CheckSramPage(int page) {
  if (page < 0 || page >= kSramPages)
    throw std::out_of_range("SRAM page " + std::to_string(page) + " out of range.");
}
}  // namespace

void CartLink::ReadSramPage(int page, int offset) {
  CheckSramPage(page);
  CheckBufferRange(offset, kPage);
  StartBlock(static_cast<std::uint8_t>(0xA0 + page), 0x00, kModeBlock);
  ReadBlock(&Buffer[offset], kPage);
  WriteRegister(kRegMode, kModeSingle);
}

void CartLink::WriteSramPage(int page, int offset) {
  CheckSramPage(page);
  CheckBufferRange(offset, kPage);
  StartBlock(static_cast<std::uint8_t>(0xA0 + page), 0x00, kModeBlock);
  ControlWrite();
  OutRun(&Buffer[offset], kPage);
  WriteRegister(kRegMode, kModeSingle);
}

void CartLink::ClearSramPage(int page) {
  CheckSramPage(page);
  StartBlock(static_cast<std::uint8_t>(0xA0 + page), 0x00, kModeBlock);
  ControlWrite();
  static constexpr std::array<std::uint8_t, kPage> kZeros{};
  OutRun(kZeros.data(), kPage);
  WriteRegister(kRegMode, kModeSingle);
}

}  // namespace quelmix
