#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/sim/SimProgrammer.h"

namespace quelmix::sim {

// The virtual card on disk: card.txt holds the chip's word ("4Mb", "16Mb" or "none"), flash.bin
// and sram.bin the raw memories at their exact sizes (a card without a chip may leave flash.bin
// out or empty).
//
// The three files are replaced as one card: the new ones are first written beside the old ones
// (flash.bin.new, sram.bin.new, card.txt.new), then card-replace.txt is made, which says that
// they are complete; each one is then renamed over its old file and card-replace.txt removed.
// A program ended anywhere in between leaves the old card (no card-replace.txt: the .new files
// are incomplete and are removed at the next read) or the new one (card-replace.txt: the next
// read finishes the renames first). Only the program's own end is covered, not a power cut.
struct CardImage {
  ChipModel chip = ChipModel::None;
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> sram;
  bool operator==(const CardImage&) const = default;
};

const char* chipWord(ChipModel chip);

// Nothing when dir holds none of the three files; SimCardError when it holds a card that cannot
// be used as it stands (so that nothing is written over it), or a replacement left half done
// that cannot be finished.
std::optional<CardImage> readCardImage(const std::string& dir);

// The card whole, as above; SimCardError on failure, the old card left as it was.
void writeCardImage(const std::string& dir, const CardImage& card);

// Moves the card's files out of dir into aside (a folder made for them, which must not exist
// yet); afterwards dir holds no card. SimCardError on failure.
void moveCardAside(const std::string& dir, const std::string& aside);

}  // namespace quelmix::sim
