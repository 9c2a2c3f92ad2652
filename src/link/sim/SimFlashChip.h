#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "link/sim/SimProgrammer.h"

namespace quelmix::sim {

// The flash chip on the card, seen from its pins: byte offsets into the array (already masked to
// the chip's size by the caller), read cycles and write cycles, and the time they happen at.
//
// What the chip is comes from its entry in the chip table (link/FlashChips.h):
// 4Mb chip (0xDA/0x46): commands at byte offsets 0x5555/0x2AAA; a page write loads up to 256
// bytes of one page and then rewrites the whole page (the chip erases the page itself first, so
// bytes not loaded read 0xFF afterwards and no chip erase is needed before programming); DQ6
// toggles on every read while busy and DQ7 reads the complement of the last byte loaded.
// 16Mb chip (0xC2/0xF1): commands at word addresses 0x5555/0x2AAA (byte offsets 0xAAAA/0x5554);
// a program loads up to 128 bytes of one half page and clears bits only; after a program or
// erase the chip answers with its status byte until the reset command.
//
// Time: a program or an erase keeps the part busy for its SimTiming figure from the cycle that
// started it; until then every read gives the busy output above, whatever its offset, and every
// write is ignored. A page load ends, and the page programs, when the page is full, when a read cycle reaches the
// chip, when a byte for another page arrives (that byte is dropped: the chip is busy by then), or
// when byteLoadMicros pass without a new byte. Back-to-back block writes thus program one page
// each, whatever the time between pages.
class SimFlashChip {
public:
  SimFlashChip(SimFaults& faults, const SimTiming& timing);

  void insert(ChipModel model);  // a fresh chip: erased, reading its array
  ChipModel model() const { return model_; }
  std::vector<std::uint8_t>& array() { return array_; }
  const std::vector<std::uint8_t>& array() const { return array_; }
  std::uint32_t offsetMask() const { return mask_; }

  // One read cycle and one write cycle at a byte offset, at simulated time now. Each first lets
  // the chip catch up with the clock (Settle).
  std::uint8_t read(std::uint32_t offset, std::uint64_t now);
  void write(std::uint32_t offset, std::uint8_t value, std::uint64_t now);

  // Lets a page load time out and a busy operation finish once now has passed their end.
  void settle(std::uint64_t now);
  std::uint64_t busyMicros(std::uint64_t now) const;
  void resetBusyMicros(std::uint64_t now);

private:
  enum class State : std::uint8_t { Absent, Array, Id, Status, Load, Busy };
  enum class Job : std::uint8_t { None, Program, Erase };

  std::uint8_t arrayRead(std::uint32_t offset);
  std::uint8_t idByte(std::uint32_t offset) const;
  std::uint8_t busyOutput();
  void command(std::uint32_t offset, std::uint8_t value, std::uint64_t now);
  int thirdCycle(std::uint8_t value);
  void sixthCycle(std::uint8_t value, std::uint64_t now);
  void loadByte(std::uint32_t offset, std::uint8_t value, std::uint64_t now);
  void startBusy(Job job, std::uint64_t at);
  bool stalled() const;
  void finish();
  bool consumePageFailure();
  void storePage();
  bool wordWide() const { return chip_->commandAddress == CommandAddress::Word; }
  bool statusPoll() const { return chip_->poll == BusyPoll::StatusByte; }

  SimFaults& faults_;
  const SimTiming& timing_;
  ChipModel model_ = ChipModel::None;
  const FlashChip* chip_ = nullptr;  // nullptr: no chip (state Absent)
  std::vector<std::uint8_t> array_;
  std::uint32_t mask_ = 0;
  std::uint32_t pageSize_ = 256;

  State state_ = State::Absent;
  std::uint8_t toggle_ = 0;      // DQ6 while busy
  std::uint8_t toggleStep_ = 0;  // 0x40 on the 4Mb part, 0 on the 16Mb part (no toggle bit)
  std::uint8_t pollBit7_ = 0;    // DQ7 while busy (always 0 on the 16Mb part)
  std::uint64_t busyEnd_ = 0;

  int step_ = 0;  // command cycles matched so far
  Job job_ = Job::None;
  std::uint64_t busyStart_ = 0;
  std::uint64_t busyDone_ = 0;   // busy time of finished operations since the last reset
  std::uint64_t busyEpoch_ = 0;  // time of that reset
  std::uint8_t status_ = 0x80;   // 16Mb status byte once ready

  std::uint32_t loadBase_ = 0, loadCount_ = 0;
  std::uint64_t lastLoad_ = 0;
  std::uint8_t lastData_ = 0xFF;
  std::array<std::uint8_t, 256> page_{};
};

}  // namespace quelmix::sim
