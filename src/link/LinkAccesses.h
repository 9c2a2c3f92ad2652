#pragma once
#include <array>
#include <cstdint>

#include "link/FlashChips.h"

namespace quelmix {

// What the link has asked of the port and of the flash chip, counted as the accesses happen.
// The real-time model (RealTimeModel.h) prices the difference of two of these. Every access a
// completion poll makes is counted apart: on the real programmer the chip's busy time, not the
// number of polls, decides how long a poll lasts.
struct LinkAccesses {
  std::uint64_t controlWrites = 0;
  std::uint64_t statusWrites = 0;
  std::uint64_t addressCycles = 0;  // single EPP address cycles
  std::uint64_t dataCycles = 0;     // single EPP data cycles
  std::uint64_t blockRuns = 0;      // unbroken runs of data cycles, one block call each
  std::uint64_t blockBytes = 0;     //   and the cycles in them
  std::uint64_t cycleSwitches = 0;  // an address cycle after data cycles, or the other way round
  std::uint64_t pollAccesses = 0;   // every access made inside a completion poll
  std::array<std::uint64_t, kFlashChipCount> unitsProgrammed{};  // pages or half pages started
  std::array<std::uint64_t, kFlashChipCount> chipErases{};
  std::array<std::uint64_t, kFlashChipCount> idWaits{};  // waits after a product-ID entry

  LinkAccesses operator-(const LinkAccesses& earlier) const {
    LinkAccesses d;
    d.controlWrites = controlWrites - earlier.controlWrites;
    d.statusWrites = statusWrites - earlier.statusWrites;
    d.addressCycles = addressCycles - earlier.addressCycles;
    d.dataCycles = dataCycles - earlier.dataCycles;
    d.blockRuns = blockRuns - earlier.blockRuns;
    d.blockBytes = blockBytes - earlier.blockBytes;
    d.cycleSwitches = cycleSwitches - earlier.cycleSwitches;
    d.pollAccesses = pollAccesses - earlier.pollAccesses;
    for (int c = 0; c < kFlashChipCount; ++c) {
      d.unitsProgrammed[c] = unitsProgrammed[c] - earlier.unitsProgrammed[c];
      d.chipErases[c] = chipErases[c] - earlier.chipErases[c];
      d.idWaits[c] = idWaits[c] - earlier.idWaits[c];
    }
    return d;
  }
  bool operator==(const LinkAccesses&) const = default;
};

}  // namespace quelmix
