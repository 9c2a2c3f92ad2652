#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cart/sim/SimProgrammer.h"

namespace quelmix::sim {

// The virtual card on disk: card.txt holds the chip's word ("4Mb", "16Mb" or "none"), flash.bin
// and sram.bin the raw memories at their exact sizes (a card without a chip may leave flash.bin
// out or empty).
struct CardImage {
  ChipModel chip = ChipModel::None;
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> sram;
};

const char* ChipWord(ChipModel chip);

// Nothing when dir holds none of the three files; SimCardError when it holds a card that cannot
// be used as it stands (so that nothing is written over it).
std::optional<CardImage> ReadCardImage(const std::string& dir);

// Each file whole: written to a temporary beside it, then renamed over it. card.txt comes last,
// so a first save that fails leaves no card that names a chip without its memories.
void WriteCardImage(const std::string& dir, ChipModel chip, const std::vector<std::uint8_t>& flash,
                    const std::vector<std::uint8_t>& sram);

}  // namespace quelmix::sim
