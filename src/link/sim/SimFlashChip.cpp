#include "link/sim/SimFlashChip.h"

#include <algorithm>

namespace quelmix::sim {

namespace {

constexpr std::uint32_t kCmdAddr1 = 0x5555;  // in the chip's own command address form
constexpr std::uint32_t kCmdAddr2 = 0x2AAA;
constexpr std::uint32_t kCmdAddrMask = 0x7FFF;  // the parts compare A14..A0 of a command address

constexpr std::uint8_t kStatusReady = 0x80;
constexpr std::uint8_t kStatusEraseFail = 0x20;
constexpr std::uint8_t kStatusProgramFail = 0x10;

}  // namespace

SimFlashChip::SimFlashChip(SimFaults& faults, const SimTiming& timing) : faults_(faults), timing_(timing) {}

void SimFlashChip::insert(ChipModel model) {
  model_ = model;
  chip_ = flashChipOf(model);
  array_.assign(flashBytes(model), 0xFF);
  mask_ = array_.empty() ? 0 : static_cast<std::uint32_t>(array_.size() - 1);
  pageSize_ = chip_ ? chip_->unitBytes : 256;
  toggleStep_ = chip_ && chip_->poll == BusyPoll::ToggleBit ? 0x40 : 0x00;
  toggle_ = 0;
  state_ = chip_ ? State::Array : State::Absent;
  step_ = 0;
  job_ = Job::None;
  status_ = kStatusReady;
  loadCount_ = 0;
}

std::uint8_t SimFlashChip::read(std::uint32_t offset, std::uint64_t now) {
  settle(now);
  switch (state_) {
    case State::Absent:
      return 0xFF;
    case State::Array:
      return arrayRead(offset);
    case State::Id:
      return idByte(offset);
    case State::Status:
      return faults_.statusOverride ? faults_.statusOverride : status_;
    case State::Load:
      if (loadCount_ == 0) {  // a read before any data byte drops the program command
        state_ = State::Array;
        return arrayRead(offset);
      }
      startBusy(Job::Program, now);  // a read cycle ends the page load
      return busyOutput();
    case State::Busy:
      return busyOutput();
  }
  return 0xFF;
}

std::uint8_t SimFlashChip::arrayRead(std::uint32_t offset) {
  const std::uint8_t value = array_[offset];
  if (faults_.flakyReadCount <= 0 || static_cast<std::int64_t>(offset) != faults_.flakyReadAddress) return value;
  --faults_.flakyReadCount;
  return value ^ 0x01;
}

// 16Mb: status bit 7 clear (busy). 4Mb: DQ7 the complement of the last byte, DQ6 toggling.
std::uint8_t SimFlashChip::busyOutput() {
  if (!toggleStep_) return 0x00;
  toggle_ ^= toggleStep_;
  return static_cast<std::uint8_t>(pollBit7_ | toggle_);
}

std::uint8_t SimFlashChip::idByte(std::uint32_t offset) const {
  if (!wordWide()) return (offset & 1) ? chip_->device : chip_->maker;
  // Byte-wide reads of the word-wide ID: word 0 is the maker, word 1 the device, high bytes 0.
  if (offset & 1) return 0x00;
  return ((offset >> 1) & 1) ? chip_->device : chip_->maker;
}

void SimFlashChip::write(std::uint32_t offset, std::uint8_t value, std::uint64_t now) {
  settle(now);
  switch (state_) {
    case State::Absent:
    case State::Busy:  // a busy part takes no commands
      return;
    case State::Load:
      loadByte(offset, value, now);
      return;
    default:
      command(offset, value, now);
  }
}

void SimFlashChip::loadByte(std::uint32_t offset, std::uint8_t value, std::uint64_t now) {
  const std::uint32_t base = offset & ~(pageSize_ - 1);
  if (loadCount_ == 0) {
    loadBase_ = base;
  } else if (base != loadBase_) {
    startBusy(Job::Program, now);  // a byte for another page: the chip is busy by then, it is dropped
    return;
  }
  page_[offset & (pageSize_ - 1)] = value;
  lastData_ = value;
  lastLoad_ = now;
  if (++loadCount_ == pageSize_) startBusy(Job::Program, now);
}

void SimFlashChip::command(std::uint32_t offset, std::uint8_t value, std::uint64_t now) {
  const std::uint32_t addr = (wordWide() ? offset >> 1 : offset) & kCmdAddrMask;
  const bool unlock1 = addr == kCmdAddr1 && value == 0xAA;
  const bool unlock2 = addr == kCmdAddr2 && value == 0x55;
  int next = 0;
  switch (step_) {
    case 0:
    case 3:
      next = unlock1 ? step_ + 1 : 0;
      break;
    case 1:
    case 4:
      next = unlock2 ? step_ + 1 : 0;
      break;
    case 2:
      if (addr == kCmdAddr1) next = thirdCycle(value);
      break;
    case 5:
      if (addr == kCmdAddr1) sixthCycle(value, now);
      break;
  }
  // A broken sequence is forgotten; its offending write may start a new one.
  if (next == 0 && unlock1) next = 1;
  step_ = next;
}

int SimFlashChip::thirdCycle(std::uint8_t value) {
  switch (value) {
    case 0xA0:
      state_ = State::Load;
      loadCount_ = 0;
      page_.fill(0xFF);
      return 0;
    case 0x80:
      return 3;
    case 0xF0:  // 4Mb identification exit, 16Mb reset
      state_ = State::Array;
      return 0;
    case 0x90:
      if (chip_->idEntry == IdEntry::ThreeCycles) state_ = State::Id;
      return 0;
    case 0x70:
      if (statusPoll()) state_ = State::Status;
      return 0;
    default:
      return 0;
  }
}

void SimFlashChip::sixthCycle(std::uint8_t value, std::uint64_t now) {
  if (value == 0x10) {
    startBusy(Job::Erase, now);
  } else if (value == 0x60 && chip_->idEntry == IdEntry::SixCycles) {
    state_ = State::Id;
  }
}

void SimFlashChip::startBusy(Job job, std::uint64_t at) {
  job_ = job;
  state_ = State::Busy;
  busyStart_ = at;
  const bool big = chip_->id == FlashChipId::MX29F1610A;  // the simulator's times are its own
  std::uint32_t length;
  if (job == Job::Program) {
    length = big ? timing_.halfPage16MbMicros : timing_.page4MbMicros;
    pollBit7_ = statusPoll() ? 0x00 : static_cast<std::uint8_t>(~lastData_ & 0x80);
  } else {
    length = big ? timing_.erase16MbMicros : timing_.erase4MbMicros;
    pollBit7_ = 0x00;  // complement of erased data
  }
  busyEnd_ = at + length;
  toggle_ = 0;
  status_ = 0x00;
}

bool SimFlashChip::stalled() const {
  // A chip without a status byte has no way to say its erase failed: it never ends.
  return faults_.statusNeverReady || (job_ == Job::Erase && !statusPoll() && faults_.eraseFails);
}

void SimFlashChip::settle(std::uint64_t now) {
  if (state_ == State::Load && loadCount_ > 0 && now - lastLoad_ >= timing_.byteLoadMicros)
    startBusy(Job::Program, lastLoad_ + timing_.byteLoadMicros);
  if (state_ != State::Busy || now < busyEnd_) return;
  if (stalled()) {
    busyEnd_ = now;  // still busy now; it ends no earlier than the fault goes away
    return;
  }
  finish();
}

void SimFlashChip::finish() {
  const std::uint64_t start = std::max(busyStart_, busyEpoch_);
  if (busyEnd_ > start) busyDone_ += busyEnd_ - start;
  status_ = kStatusReady;
  if (job_ == Job::Program) {
    if (statusPoll() && faults_.programFailBit) {
      status_ |= kStatusProgramFail;
    } else if (!consumePageFailure()) {
      storePage();
    }
  } else if (faults_.eraseFails) {
    status_ |= kStatusEraseFail;
  } else {
    std::fill(array_.begin(), array_.end(), 0xFF);
  }
  job_ = Job::None;
  state_ = statusPoll() ? State::Status : State::Array;
}

bool SimFlashChip::consumePageFailure() {
  if (faults_.failPageWrites <= 0) return false;
  const std::int64_t at = faults_.failPageAddress;
  if (at >= 0 && (at < loadBase_ || at >= static_cast<std::int64_t>(loadBase_) + pageSize_)) return false;
  --faults_.failPageWrites;
  return true;
}

void SimFlashChip::storePage() {
  // A chip that programs whole pages erases the page first; a half page only clears bits.
  const std::uint8_t wipe = chip_->unit == ProgramUnit::Page ? 0xFF : 0x00;
  const std::int64_t stuckAt = faults_.stuckBitAddress;
  const std::uint8_t stuckMask = faults_.stuckBitMask;
  std::uint8_t* to = &array_[loadBase_];
  for (std::uint32_t i = 0; i < pageSize_; ++i) {
    const std::uint8_t keep = static_cast<std::int64_t>(loadBase_ + i) == stuckAt ? stuckMask : 0;
    to[i] = static_cast<std::uint8_t>((to[i] | wipe) & (page_[i] | keep));
  }
}

std::uint64_t SimFlashChip::busyMicros(std::uint64_t now) const {
  std::uint64_t total = busyDone_;
  if (state_ == State::Busy) {
    const std::uint64_t end = stalled() ? now : std::min(now, busyEnd_);
    const std::uint64_t start = std::max(busyStart_, busyEpoch_);
    if (end > start) total += end - start;
  }
  return total;
}

void SimFlashChip::resetBusyMicros(std::uint64_t now) {
  busyDone_ = 0;
  busyEpoch_ = now;
}

}  // namespace quelmix::sim
