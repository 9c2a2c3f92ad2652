#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/FlashChips.h"
#include "link/LinkAccesses.h"
#include "link/LinkClock.h"
#include "link/LinkHost.h"
#include "link/Port.h"

namespace quelmix {

// The parallel-port link to the GB Exchanger: its state and every primitive, with the exact
// port traffic real hardware expects. Nothing above it writes to the port.
// Not thread-safe: one cartridge operation at a time (the cartridge pane makes sure).
class CartLink {
public:
  static constexpr int kBufferSize = 32768;
  static constexpr int kRomBank = 16384;
  static constexpr int kSramBank = 8192;
  // SRAM banks of a card whose flash chip did not answer.
  static constexpr int kSramBanksWithoutChip = 4;

  // The programmer's registers (EPP addresses) and the modes register 2 takes.
  enum class Register : std::uint8_t { AddressLow = 0, AddressHigh = 1, Mode = 2, Data = 3 };
  enum class Mode : std::uint8_t {
    Off = 0x00,
    Single = 0x80,      // address held
    Block = 0x81,       // address advances after every cycle
    Flash = 0x82,       // one flash write
    FlashBlock = 0x83,  // flash writes, address advances
  };

  // Neither is owned; both must outlive the link. The port may be replaced between operations.
  CartLink(Port* port, LinkHost* host);
  void setPort(Port* port) {
    port_ = port;
    lastCycleAddress_ = false;
  }
  Port* currentPort() const { return port_; }
  void flushPort() {
    if (port_) port_->flush();
  }
  LinkHost* host() const { return host_; }
  // The clock of the waits on a RealTime() port (not owned; nullptr: the machine's own).
  void setClock(LinkClock* clock) { clock_ = clock ? clock : &steadyLinkClock(); }
  // Everything asked of the port and the chip since the link was made; the difference of two
  // readings is what an operation did (RealTimeModel.h prices it).
  const LinkAccesses& accesses() const { return accesses_; }

  // Link state (all zero when created).
  std::array<std::uint8_t, kBufferSize> buffer{};
  const FlashChip* flashChip = nullptr;  // the chip the last detection found; nullptr: none
  std::int32_t flashSize = 0;
  std::int32_t sramBankCount = 0;
  bool mbc1Mode = false;
  std::uint8_t cartType = 0;
  std::int32_t romSizeCode = 0;
  std::int32_t ramSizeCode = 0;
  std::uint16_t currentPortBase = 0;
  std::int32_t dataPort = 0, statusPort = 0, controlPort = 0, eppAddressPort = 0, eppDataPort = 0;
  // Direct port I/O was asked for once (the Windows NT patch option): on Windows the GiveIO
  // driver was opened then; elsewhere the back end brings the right to reach the port.
  bool directIoRequested = false;

  // Port access. Inline: every byte on the wire passes here, so it costs one call, not two.
  void portOut(std::uint16_t port, std::uint8_t value) {
    if (!port_) [[unlikely]]
      noPort();
    count(port);
    port_->portOut(port, value);
  }
  std::uint8_t portIn(std::uint16_t port) {
    if (!port_) [[unlikely]]
      noPort();
    count(port);
    return port_->portIn(port);
  }
  void controlSelect();
  void controlWrite();
  void controlRead();
  void controlIdle();
  void requestDirectIo();  // once per link; see directIoRequested

  // Bus cycles
  void selectRegister(Register reg);
  void writeRegister(Register reg, std::uint8_t value);
  void setMode(Mode mode) { writeRegister(Register::Mode, static_cast<std::uint8_t>(mode)); }
  void openLink();
  void closeLink();
  void setCartAddress(std::uint16_t address);
  void writeCartByte(std::uint16_t address, std::uint8_t value);
  void writeCartData(std::uint8_t value);
  std::uint8_t readCartData();
  void writeFlashData(std::uint8_t value);
  void setSecondaryBank(std::uint8_t value);
  void readBank(std::uint8_t bank);
  bool verifyBank(std::uint8_t bank);
  // count pump turns (fewer with a pump scale). On a RealTime() port it also lasts at least
  // realMicros, pumping meanwhile: a wait that no completion poll follows is the chip's own.
  void pause(int count, std::uint64_t realMicros = 0);
  void showAction(const std::string& letter);

  // Detection
  bool checkCard();
  bool probeExchanger();
  // Asks the chips of the table for their IDs in turn; sets flashChip.
  bool detectFlash();
  void writeFlash4Mb(std::uint32_t offset, std::uint8_t value);
  void writeFlash16Mb(std::uint32_t wordAddress, std::uint8_t value);
  // One write at a command address (0x5555, 0x2AAA) in the chip's own address form.
  void writeFlashCommand(const FlashChip& chip, std::uint32_t address, std::uint8_t value);
  // AA at 0x5555, 55 at 0x2AAA, then command at 0x5555.
  void sendCommand(const FlashChip& chip, std::uint8_t command);
  void reset16Mb();

  // Erase and programming
  bool eraseFlash();  // the chip found; a card without one gets the 16Mb chip's erase
  bool eraseChip(const FlashChip& chip);
  bool eraseChip4Mb() { return eraseChip(kW29C040); }
  bool eraseChip16Mb() { return eraseChip(kMX29F1610A); }
  bool programBank(std::uint8_t bank);  // false, and nothing sent, when no chip is known
  bool programBank4Mb(std::uint8_t bank);
  bool programBank16Mb(std::uint8_t bank);
  bool programHalfPage16Mb(std::uint8_t bank, std::uint8_t addressLow, std::uint8_t page, int bufferOffset);
  // Completion polls. Each gives up after its read count, and on a RealTime() port also once
  // boundMicros have passed (a last read after that still counts).
  bool waitToggle4Mb(std::uint64_t boundMicros = kW29C040.unitPollBound);
  bool waitStatus16Mb(std::uint64_t boundMicros = kMX29F1610A.unitPollBound);
  void unlock4MbProgram();
  void unlock16MbProgram();

  // SRAM
  void enableSram();
  void readSramPage(int page, int offset);
  void writeSramPage(int page, int offset);
  void clearSramPage(int page);

  // Reads of the 16Mb status byte before WaitStatus16Mb gives up. A chip erase of the 16Mb part
  // takes some 20 s and a poll read a few microseconds, so the count sits well above that, the
  // same as the 4Mb toggle bound. On a real port the time bounds of FlashChips.h end a poll of
  // a stuck chip long before the count does.
  static constexpr std::uint32_t kStatusPollLimit = 0x7FFFFFF;
  // Further reads WaitToggle4Mb makes before it gives up.
  static constexpr std::uint32_t kTogglePollLimit = 0x7FFFFFF;
  // Settable so tests of a chip that never finishes need not make 134 million reads.
  std::uint32_t statusPollLimit = kStatusPollLimit;
  std::uint32_t togglePollLimit = kTogglePollLimit;

  // Lets a simulated or recorded port skip the real-time meaning of the pump counts.
  void setPumpScale(int divisor) { pumpDivisor_ = divisor < 1 ? 1 : divisor; }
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

  [[noreturn]] static void noPort();
  // Tallies one access by the register it reaches.
  void count(std::uint16_t port) {
    const bool address = port == eppAddressPort;
    const bool cycle = address || port == eppDataPort;
    if (cycle && address != lastCycleAddress_) {
      lastCycleAddress_ = address;
      if (!polling_) ++accesses_.cycleSwitches;
    }
    if (polling_)
      ++accesses_.pollAccesses;
    else if (address)
      ++accesses_.addressCycles;
    else if (cycle)
      ++accesses_.dataCycles;
    else if (port == controlPort)
      ++accesses_.controlWrites;
    else
      ++accesses_.statusWrites;  // the link reaches no other register
  }
  // One unbroken run of data cycles, as one block call of the port.
  void outRun(const std::uint8_t* values, int count);
  std::size_t inRun(std::uint8_t* values, int count, const std::uint8_t* expected = nullptr);
  void countRun(std::size_t bytes);

  void selectBank(std::uint8_t& bank);  // MBC1 rules; returns the bank used for the window
  void post(MessageColour colour, const std::string& text);
  // Throws LinkAborted every kPollsPerAbortCheck-th read of a poll when the host says stop.
  void stopWhenAborted(std::uint32_t reads);
  // R1 <- high; R0 <- low; R2 <- mode; SelectRegister(3): the start of every block transfer.
  void startBlock(std::uint8_t high, std::uint8_t low, Mode mode);
  // C <- 0x00, then count reads of D into dst.
  void readBlock(std::uint8_t* dst, int count);
  // C <- 0x00, then count reads of D, every one compared with expected (all are read).
  bool readBackAgrees(const std::uint8_t* expected, int count);
  void checkBufferRange(int offset, int count) const;
  // Bank to the ROM bank register, then one flash write at address in that bank.
  void writeFlashAt(std::uint8_t bank, std::uint16_t address, std::uint8_t value);
  void enterId(const FlashChip& chip);
  bool idAnswers(const FlashChip& chip);
  // The completion poll of the chip's kind.
  bool waitReady(const FlashChip& chip, std::uint64_t boundMicros);

  Port* port_;
  LinkHost* host_;
  LinkClock* clock_ = &steadyLinkClock();
  int pumpDivisor_ = 1;
  LinkAccesses accesses_;
  bool polling_ = false;
  // The kind of the last EPP cycle; a port is opened for data cycles (ppdev's first PPSETMODE).
  bool lastCycleAddress_ = false;
};

}  // namespace quelmix
