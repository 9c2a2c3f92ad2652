#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "cart/sim/SimProgrammer.h"

namespace quelmix::sim {

// The flash chip on the card, seen from its pins: byte offsets into the array (already masked to
// the chip's size by the caller), read cycles and write cycles, and the time they happen at.
//
// 4Mb part (0xDA/0x46): commands at byte offsets 0x5555/0x2AAA; a page write loads up to 256
// bytes of one page and then rewrites the whole page (the part erases the page itself first, so
// bytes not loaded read 0xFF afterwards and no chip erase is needed before programming); DQ6
// toggles on every read while busy and DQ7 reads the complement of the last byte loaded.
// 16Mb part (0xC2/0xF1): commands at word addresses 0x5555/0x2AAA (byte offsets 0xAAAA/0x5554);
// a program loads up to 128 bytes of one half page and clears bits only; after a program or
// erase the part answers with its status byte until the reset command.
//
// A page load ends, and the page programs, when the page is full, when a read cycle reaches the
// chip, when a byte for another page arrives (that byte is dropped: the chip is busy by then), or
// when byteLoadMicros pass without a new byte. Back-to-back block writes thus program one page
// each, whatever the time between pages.
class FlashChip {
public:
  FlashChip(SimFaults& faults, const SimTiming& timing);

  void Insert(ChipModel model);  // a fresh chip: erased, reading its array
  ChipModel Model() const { return model_; }
  std::vector<std::uint8_t>& Array() { return array_; }
  const std::vector<std::uint8_t>& Array() const { return array_; }
  std::uint32_t OffsetMask() const { return mask_; }

  std::uint8_t Read(std::uint32_t offset, std::uint64_t now) {
    // Completion polls read a busy part thousands of times in a row; until its end nothing can
    // settle, so they are answered first, before the offset is looked at.
    if (now < busyEnd_ && state_ == State::Busy) return BusyOutput();
    if (state_ == State::Array) [[likely]] {
      std::uint8_t v = array_[offset];
      if (faults_.flakyReadCount > 0) [[unlikely]] v = Flaky(offset, v);
      return v;
    }
    return ReadSlow(offset, now);
  }
  void Write(std::uint32_t offset, std::uint8_t value, std::uint64_t now) {
    // The bytes of a page load: while they keep coming, nothing settles first.
    if (state_ == State::Load && now - lastLoad_ < timing_.byteLoadMicros) [[likely]] {
      LoadByte(offset, value, now);
      return;
    }
    WriteSlow(offset, value, now);
  }

  // The end of the operation the chip is busy with (0 when it is not busy): until then every
  // read answers BusyOutput(), whatever its offset, and nothing else changes.
  std::uint64_t BusyUntil() const { return state_ == State::Busy ? busyEnd_ : 0; }
  // Reading its array: every read answers ArrayByte(offset) (and a fault may change that).
  bool InArray() const { return state_ == State::Array; }
  std::uint8_t ArrayByte(std::uint32_t offset) const { return array_[offset]; }
  // 16Mb: status bit 7 clear (busy). 4Mb: DQ7 the complement of the last byte, DQ6 toggling.
  std::uint8_t BusyOutput() {
    if (!toggleStep_) return 0x00;
    toggle_ ^= toggleStep_;
    return static_cast<std::uint8_t>(pollBit7_ | toggle_);
  }

  // Lets a page load time out and a busy operation finish once now has passed their end.
  void Settle(std::uint64_t now);
  std::uint64_t BusyMicros(std::uint64_t now) const;
  void ResetBusyMicros(std::uint64_t now);

private:
  enum class State : std::uint8_t { Absent, Array, Id, Status, Load, Busy };
  enum class Job : std::uint8_t { None, Program, Erase };

  std::uint8_t ReadSlow(std::uint32_t offset, std::uint64_t now);
  std::uint8_t Flaky(std::uint32_t offset, std::uint8_t value);
  std::uint8_t IdByte(std::uint32_t offset) const;
  void Command(std::uint32_t offset, std::uint8_t value, std::uint64_t now);
  int ThirdCycle(std::uint8_t value);
  void SixthCycle(std::uint8_t value, std::uint64_t now);
  void WriteSlow(std::uint32_t offset, std::uint8_t value, std::uint64_t now);
  void LoadByte(std::uint32_t offset, std::uint8_t value, std::uint64_t now) {
    const std::uint32_t base = offset & ~(pageSize_ - 1);
    if (loadCount_ == 0) {
      loadBase_ = base;
    } else if (base != loadBase_) {
      StartBusy(Job::Program, now);
      return;
    }
    page_[offset & (pageSize_ - 1)] = value;
    lastData_ = value;
    lastLoad_ = now;
    if (++loadCount_ == pageSize_) StartBusy(Job::Program, now);
  }
  void StartBusy(Job job, std::uint64_t at);
  bool Stalled() const;
  void Finish();
  bool ConsumePageFailure();
  void StorePage();
  bool Is16Mb() const { return model_ == ChipModel::Flash16Mb; }

  // What every read looks at comes first, together in one cache line.
  State state_ = State::Absent;
  std::uint8_t toggle_ = 0;       // DQ6 while busy
  std::uint8_t toggleStep_ = 0;   // 0x40 on the 4Mb part, 0 on the 16Mb part (no toggle bit)
  std::uint8_t pollBit7_ = 0;     // DQ7 while busy (always 0 on the 16Mb part)
  std::uint64_t busyEnd_ = 0;
  std::vector<std::uint8_t> array_;
  SimFaults& faults_;
  const SimTiming& timing_;
  ChipModel model_ = ChipModel::None;
  std::uint32_t mask_ = 0;
  std::uint32_t pageSize_ = 256;

  int step_ = 0;  // command cycles matched so far
  Job job_ = Job::None;
  std::uint64_t busyStart_ = 0;
  std::uint64_t busyDone_ = 0;    // busy time of finished operations since the last reset
  std::uint64_t busyEpoch_ = 0;   // time of that reset
  std::uint8_t status_ = 0x80;    // 16Mb status byte once ready

  std::uint32_t loadBase_ = 0, loadCount_ = 0;
  std::uint64_t lastLoad_ = 0;
  std::uint8_t lastData_ = 0xFF;
  std::array<std::uint8_t, 256> page_{};
};

}  // namespace quelmix::sim
