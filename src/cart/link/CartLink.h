#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cart/link/FlashDatasheets.h"
#include "cart/link/LinkAccesses.h"
#include "cart/link/LinkClock.h"
#include "cart/link/LinkHost.h"
#include "cart/link/Port.h"

namespace quelmix {

// The parallel-port link to the GB Exchanger: its state and every primitive, with the exact
// port traffic real hardware expects. Nothing above it writes to the port.
// Not thread-safe: one cartridge operation at a time (the cartridge pane makes sure).
class CartLink {
public:
  static constexpr int kBufferSize = 32768;
  static constexpr int kRomBank = 16384;
  static constexpr int kSramBank = 8192;

  // Neither is owned; both must outlive the link. The port may be replaced between operations.
  CartLink(Port* port, LinkHost* host);
  void SetPort(Port* port) {
    port_ = port;
    lastCycleAddress_ = false;
  }
  Port* CurrentPort() const { return port_; }
  void FlushPort() {
    if (port_) port_->Flush();
  }
  LinkHost* Host() const { return host_; }
  // The clock of the waits on a RealTime() port (not owned; nullptr: the machine's own).
  void SetClock(LinkClock* clock) { clock_ = clock ? clock : &SteadyLinkClock(); }
  // Everything asked of the port and the chip since the link was made; the difference of two
  // readings is what an operation did (RealTimeModel.h prices it).
  const LinkAccesses& Accesses() const { return accesses_; }

  // Link state (all zero when created).
  std::array<std::uint8_t, kBufferSize> Buffer{};
  std::uint8_t ChipKind = 0;       // 0 the 4Mb chip, 1 the 16Mb chip, 2 none known
  std::int32_t FlashSize = 0;
  std::int32_t SramBankCount = 0;
  bool Mbc1Mode = false;
  std::uint8_t CartType = 0;
  std::int32_t RomSizeCode = 0;
  std::int32_t RamSizeCode = 0;
  std::uint16_t CurrentPortBase = 0;
  std::int32_t DataPort = 0, StatusPort = 0, ControlPort = 0, EppAddressPort = 0, EppDataPort = 0;
  bool GiveIOOpened = false;

  // Port access. Inline: every byte on the wire passes here, so it costs one call, not two.
  void PortOut(std::uint16_t port, std::uint8_t value) {
    if (!port_) [[unlikely]] NoPort();
    Count(port);
    port_->PortOut(port, value);
  }
  std::uint8_t PortIn(std::uint16_t port) {
    if (!port_) [[unlikely]] NoPort();
    Count(port);
    return port_->PortIn(port);
  }
  void ControlSelect();
  void ControlWrite();
  void ControlRead();
  void ControlIdle();
  void OpenGiveIO();  // Windows NT only; elsewhere it only sets GiveIOOpened

  // Bus cycles
  void SelectRegister(std::uint8_t reg);
  void WriteRegister(std::uint8_t reg, std::uint8_t value);
  void OpenLink();
  void CloseLink();
  void SetCartAddress(std::uint16_t address);
  void WriteCartByte(std::uint16_t address, std::uint8_t value);
  void WriteCartData(std::uint8_t value);
  std::uint8_t ReadCartData();
  void WriteFlashData(std::uint8_t value);
  void SetSecondaryBank(std::uint8_t value);
  void ReadBank(std::uint8_t bank);
  bool VerifyBank(std::uint8_t bank);
  // count pump turns (fewer with a pump scale). On a RealTime() port it also lasts at least
  // realMicros, pumping meanwhile: a wait that no completion poll follows is the chip's own.
  void Pause(int count, std::uint64_t realMicros = 0);
  void ShowAction(const std::string& letter);

  // Detection
  bool CheckCard();
  bool ProbeExchanger();
  bool DetectFlash();
  void WriteFlash4Mb(std::uint32_t offset, std::uint8_t value);
  void WriteFlash16Mb(std::uint32_t wordAddress, std::uint8_t value);
  void Reset16Mb();

  // Erase and programming
  bool EraseFlash();
  bool EraseChip4Mb();
  bool EraseChip16Mb();
  bool ProgramBank(std::uint8_t bank);
  bool ProgramBank4Mb(std::uint8_t bank);
  bool ProgramBank16Mb(std::uint8_t bank);
  bool ProgramHalfPage16Mb(std::uint8_t bank, std::uint8_t addressLow, std::uint8_t page, int bufferOffset);
  // Completion polls. Each gives up after its read count, and on a RealTime() port also once
  // boundMicros have passed (a last read after that still counts).
  bool WaitToggle4Mb(std::uint64_t boundMicros = kW29C040.unitPollBound);
  bool WaitStatus16Mb(std::uint64_t boundMicros = kMX29F1610A.unitPollBound);
  void Unlock4MbProgram();
  void Unlock16MbProgram();

  // SRAM
  void EnableSram();
  void ReadSramPage(int page, int offset);
  void WriteSramPage(int page, int offset);
  void ClearSramPage(int page);

  // Reads of the 16Mb status byte before WaitStatus16Mb gives up. A chip erase of the 16Mb part
  // takes some 20 s and a poll read a few microseconds, so the count sits well above that, the
  // same as the 4Mb toggle bound. On a real port the time bounds of FlashDatasheets.h end a poll of
  // a stuck chip long before the count does.
  static constexpr std::uint32_t kStatusPollLimit = 0x7FFFFFF;
  // Further reads WaitToggle4Mb makes before it gives up.
  static constexpr std::uint32_t kTogglePollLimit = 0x7FFFFFF;
  // Settable so tests of a chip that never finishes need not make 134 million reads.
  std::uint32_t StatusPollLimit = kStatusPollLimit;
  std::uint32_t TogglePollLimit = kTogglePollLimit;

  // Lets a simulated or recorded port skip the real-time meaning of the pump counts.
  void SetPumpScale(int divisor) { pumpDivisor_ = divisor < 1 ? 1 : divisor; }
  // Completion polls between two questions to the host whether to stop (a few milliseconds
  // of reads on a real port).
  static constexpr std::uint32_t kPollsPerAbortCheck = 1024;
  // The longest sleep of a timed Pause between two pump turns.
  static constexpr std::uint64_t kPauseSliceMicros = 1000;
  // Of a gap between two reads of a poll, the most that counts against its time bound: more
  // is time the thread was set aside (a poll read takes microseconds).
  static constexpr std::uint64_t kPollGapMicros = 2000;

private:
  class PollScope;
  class PollBound;

  [[noreturn]] static void NoPort();
  // Tallies one access by the register it reaches.
  void Count(std::uint16_t port) {
    const bool address = port == EppAddressPort;
    const bool cycle = address || port == EppDataPort;
    if (cycle && address != lastCycleAddress_) {
      lastCycleAddress_ = address;
      if (!polling_) ++accesses_.cycleSwitches;
    }
    if (polling_) ++accesses_.pollAccesses;
    else if (address) ++accesses_.addressCycles;
    else if (cycle) ++accesses_.dataCycles;
    else if (port == ControlPort) ++accesses_.controlWrites;
    else ++accesses_.statusWrites;  // the link reaches no other register
  }
  // One unbroken run of data cycles, as one block call of the port.
  void OutRun(const std::uint8_t* values, int count);
  std::size_t InRun(std::uint8_t* values, int count, const std::uint8_t* expected = nullptr);
  void CountRun(std::size_t bytes);

  void SelectBank(std::uint8_t& bank);  // MBC1 rules; returns the bank used for the window
  void Post(MsgColour colour, const std::string& text);
  // Throws LinkAborted every kPollsPerAbortCheck-th read of a poll when the host says stop.
  void StopWhenAborted(std::uint32_t reads);
  // R1 <- high; R0 <- low; R2 <- mode; SelectRegister(3): the start of every block transfer.
  void StartBlock(std::uint8_t high, std::uint8_t low, std::uint8_t mode);
  // C <- 0x00, then count reads of D into dst.
  void ReadBlock(std::uint8_t* dst, int count);
  // C <- 0x00, then count reads of D, every one compared with expected (all are read).
  bool ReadBackAgrees(const std::uint8_t* expected, int count);
  void CheckBufferRange(int offset, int count) const;
  // Bank to the ROM bank register, then one flash write at address in that bank.
  void WriteFlashAt(std::uint8_t bank, std::uint16_t address, std::uint8_t value);

  Port* port_;
  LinkHost* host_;
  LinkClock* clock_ = &SteadyLinkClock();
  int pumpDivisor_ = 1;
  LinkAccesses accesses_;
  bool polling_ = false;
  // The kind of the last EPP cycle; a port is opened for data cycles (ppdev's first PPSETMODE).
  bool lastCycleAddress_ = false;
};

}  // namespace quelmix
