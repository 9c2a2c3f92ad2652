#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/FlashChips.h"
#include "link/Port.h"

namespace quelmix::sim {

// The card in the slot: which flash chip of the table it carries, if any.
enum class ChipModel { None, Flash4Mb, Flash16Mb };

// The table's entry for the card's chip; nullptr for a card without one.
const FlashChip* flashChipOf(ChipModel chip);

// Flash bytes (0 with no chip), SRAM bytes and 8 KB SRAM banks of a card with this chip (a card
// without a chip has four).
std::size_t flashBytes(ChipModel chip);
std::size_t sramBytes(ChipModel chip);
int sramBanks(ChipModel chip);

// How long the chips stay busy, in simulated microseconds. Short on purpose, most of all the
// erases: the 16Mb chip's datasheet erase of about 20.8 s polled at a few simulated microseconds
// a read would put millions of reads in every trace. The chips' own figures
// (link/FlashChips.h) are what the real-time model charges. A benchmark or a fuzzer
// may shorten these.
struct SimTiming {
  std::uint32_t page4MbMicros = 5000;       // one 256-byte page write (auto page erase included)
  std::uint32_t erase4MbMicros = 50000;     // chip erase
  std::uint32_t halfPage16MbMicros = 2000;  // one 128-byte program
  std::uint32_t erase16MbMicros = 50000;    // chip erase
  std::uint32_t byteLoadMicros = 100;       // a page load ends this long after its last byte
};

// The busy times for a simulator the program makes: the typical figures, or, with
// QUELMIX_SIM_TIMING=instant in the environment, every program and erase done by the next
// access. Port traffic then no longer depends on how much time passes between accesses, so a
// run on the simulator and one through a port whose clock runs differently make the same traffic.
SimTiming timingFromEnvironment();

struct SimConfig {
  std::uint16_t base = 0x378;  // port base the simulated parallel port answers at
  ChipModel chip = ChipModel::Flash16Mb;
  bool programmerPresent = true;
  SimTiming timing{};
};

// What can go wrong, set by tests (and by the command line for demonstrations). Each field is
// looked at when the hardware would meet it; the counts go down as the faults are used up.
struct SimFaults {
  bool noProgrammer = false;        // nothing answers: every read returns 0xFF
  int stuckBitAddress = -1;         // flash byte offset whose bits in stuckBitMask never program
  std::uint8_t stuckBitMask = 0;    //   (they stay 1; an erase still works)
  int failPageWrites = 0;           // the next N page/half-page programs store nothing (and end as if well)...
  int failPageAddress = -1;         // ...only for the page holding this flash offset (-1: any)
  bool statusNeverReady = false;    // a busy chip stays busy (16Mb status bit 7 clear, 4Mb DQ6 toggling)
  bool eraseFails = false;          // 16Mb: erase ends with status bit 5 and erases nothing;
                                    //   4Mb (no failure bit): DQ6 keeps toggling while this is set
  bool programFailBit = false;      // 16Mb: a program ends with status bit 4 and stores nothing
  std::uint8_t statusOverride = 0;  // non-zero: a ready 16Mb status byte reads this instead
  int flakyReadAddress = -1;        // flash offset whose array reads come back with bit 0 flipped...
  int flakyReadCount = 0;           // ...for this many reads, then correct again
  int flakySramAddress = -1;        // SRAM offset (bank * 8192 + byte) that always reads bit 0 flipped
  std::uint8_t stuckDataLines = 0;  // cartridge data lines that read 1 whatever drives them (a bent
                                    //   or dirty connector pin): every flash and SRAM byte read
  int pullCardAfter = -1;           // the card leaves the slot after this many more port accesses: from
                                    //   then on cartridge cycles read 0xFF and write nothing (-1: never)
  int unplugAfter = -1;             // the cable comes out after this many more port accesses: from then
                                    //   on as noProgrammer (-1: never)
};

// A virtual card folder that holds a card the simulator cannot use (unknown chip word, a file of
// the wrong size, a file missing or unreadable), or a card that could not be written.
class SimCardError : public std::runtime_error {
public:
  explicit SimCardError(const std::string& text) : std::runtime_error(text) {}
};

struct CardImage;  // SimCardFiles.h

// The GB Exchanger with a Doctor GB Card on a PC parallel port in EPP mode, modelled from what
// arrives at the port. It knows nothing of the link's functions. Not thread-safe: one thread at a
// time drives it.
//
// Parallel port: base+3 is the EPP address port (it selects a programmer register, low two bits),
// base+4 the EPP data port (one data cycle on the selected register); the control register at
// base+2 is kept and reads back but changes nothing (the EPP hardware makes the strobes); the
// status register at base+1 reads as an idle peripheral; every other port is ignored and reads
// 0xFF. With no programmer attached every read is 0xFF and nothing but the control register
// takes a write.
// Programmer registers: 0/1 the held address (they read back), 2 the mode (reads back), 3 one
// cartridge cycle at the held address. Mode bit 0 advances the address after each data cycle,
// bit 1 makes a data write a flash write cycle, bit 7 clear (0x00) closes the link and puts the
// mapper back to its power-on state (bank register 1, secondary 0, SRAM disabled, native
// mapping). The address counter is the low address byte alone: it wraps inside a 256-byte page.
// Cartridge logic: writes to 0x0000-0x7FFF outside the flash modes go to the mapper; 0x0A at
// 0x0000-0x1FFF enables the SRAM (any other value disables it), 0x2000-0x3FFF is the 8-bit bank
// register, 0x4000-0x5FFF the 4-bit secondary register, any write at 0x6000-0x7FFF selects MBC1
// mapping (lower window bank (secondary & 3) << 5, upper window that | bank & 0x1F, a low part
// of 0 reading as 1). Flash write cycles see the plain bank register in the upper window and
// bank 0 in the lower one.
// SRAM: 0xA000-0xBFFF, bank = secondary masked to the card's banks; 0xFF and no writes while
// disabled. The rest of the bus reads 0xFF.
// Flash: one of the two chips of SimFlashChip.h, or none.
class SimProgrammer : public Port {
public:
  explicit SimProgrammer(SimConfig config = {});
  ~SimProgrammer() override;

  void portOut(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t portIn(std::uint16_t port) override;

  void setBase(std::uint16_t base);
  const SimConfig& config() const;
  void setChip(ChipModel chip);  // swaps the card: flash and SRAM resized and erased

  // The card's memories: flash (512 KB or 2 MB, 0xFF when erased; empty with no chip) and SRAM
  // (32 KB or 128 KB, 0x00 on a fresh card). Change the contents freely; never resize them.
  // Flash() first lets any chip operation whose time has passed finish.
  std::vector<std::uint8_t>& flash();
  std::vector<std::uint8_t>& sram();

  // A virtual card that persists: flash.bin, sram.bin and card.txt ("4Mb", "16Mb" or "none") in
  // dir. LoadCard returns false when dir holds none of the three files (no card yet) and leaves
  // the simulator as it is; a card it cannot use throws SimCardError and changes nothing.
  // SaveCard replaces the card in dir as one (SimCardFiles.h); throws SimCardError on failure.
  bool loadCard(const std::string& dir);
  void saveCard(const std::string& dir) const;
  // The card as it stands (chip operations whose time has passed finished), and a card put in.
  CardImage card() const;
  void insertCard(CardImage card);

  // The faults from now on, in place of the ones before. Faults() shows what is left of them
  // (a flaky read or a failing page counts down as it is used).
  void setFaults(const SimFaults& faults);
  const SimFaults& faults() const;

  // Time model: simulated microseconds, 1 per port access plus the time that passes outside
  // port accesses (AdvanceMicros, e.g. one message-pump turn). A busy chip is ready once the
  // clock has passed the end of its operation.
  void advanceMicros(std::uint64_t us);
  std::uint64_t simMicros() const;
  std::uint64_t accessCount() const;
  std::uint64_t busyMicros() const;  // time the chip spent busy (part of SimMicros)
  void resetCounters();

private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace quelmix::sim
