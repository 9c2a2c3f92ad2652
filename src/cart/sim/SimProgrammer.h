#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cart/link/Port.h"

namespace quelmix::sim {

enum class ChipModel { None, Flash4Mb, Flash16Mb };

struct SimConfig {
  std::uint16_t base = 0x378;   // port base the simulated parallel port answers at
  ChipModel chip = ChipModel::Flash16Mb;
  bool programmerPresent = true;
};

// What can go wrong, set by tests (and by the command line for demonstrations).
struct SimFaults {
  bool noProgrammer = false;          // nothing answers: registers read 0xFF
  int stuckBitAddress = -1;           // flash byte offset whose bit stuckBitMask never programs
  std::uint8_t stuckBitMask = 0;
  int failPageWrites = 0;             // the next N page/half-page programs store nothing
  int failPageAddress = -1;           // ...only for the page holding this flash offset (-1: any)
  bool statusNeverReady = false;      // 16Mb status byte stays busy for ever
  bool eraseFails = false;            // erase ends with the failure bit (16Mb) / keeps toggling... (4Mb: never stops)
  bool programFailBit = false;        // 16Mb status shows program failure after a program
  std::uint8_t statusOverride = 0;    // non-zero: the 16Mb status byte reads this after a command
  int flakyReadAddress = -1;          // flash offset that reads wrong once (bit 0 flipped)...
  int flakyReadCount = 0;             // ...this many times
  int flakySramAddress = -1;          // SRAM offset whose reads come back with bit 0 flipped
};

// The GB Exchanger with a Doctor GB Card, modelled from what arrives at the port:
// EPP address/data cycles at base+3/base+4, the programmer's four registers and modes, the
// card's mapper and SRAM, and the flash chip's command state machine. It knows nothing of the
// link's functions.
class SimProgrammer : public Port {
public:
  explicit SimProgrammer(SimConfig config = {});
  ~SimProgrammer() override;

  void PortOut(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t PortIn(std::uint16_t port) override;

  void SetBase(std::uint16_t base);
  const SimConfig& Config() const;
  void SetChip(ChipModel chip);  // swaps the card: flash and SRAM resized and erased

  // The card's memories: flash (512 KB or 2 MB, 0xFF when erased) and SRAM (32 KB or 128 KB).
  std::vector<std::uint8_t>& Flash();
  std::vector<std::uint8_t>& Sram();

  // A virtual card that persists: flash.bin, sram.bin and card.txt (the chip) in dir.
  // Load returns false when dir holds no card yet. Save writes each file whole.
  bool LoadCard(const std::string& dir);
  void SaveCard(const std::string& dir) const;

  SimFaults& Faults();

  // Time model: simulated microseconds (1 per port access plus chip busy times).
  std::uint64_t SimMicros() const;
  std::uint64_t AccessCount() const;
  std::uint64_t BusyMicros() const;  // chip busy time alone
  void ResetCounters();

private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace quelmix::sim
