/*
 * Generates ROM images from a RomImageSpec. buildRomImage lays the fill pattern over all banks,
 * writes the header over it and ends with fixRomChecksums, which callers must run again after
 * changing bytes themselves.
 */
#include "core/cart/RomImage.h"

#include <algorithm>

#include "core/cart/CartHeader.h"

namespace quelmix {

// Keeps the low 8 bits of the sum: bank 1, offset 0x102, seed 0 gives 0x3B + 0x07 + 0x102 = 0x144,
// stored as 0x44.
std::uint8_t romFillByte(int bank, int offset, std::uint8_t seed) {
  // The bank number sits in the high bits of every page's bytes, so a misplaced page or bank
  // never compares equal.
  return std::uint8_t(bank * 0x3B + (offset >> 8) * 0x07 + offset + seed * 0x11);
}

std::vector<std::uint8_t> buildRomImage(const RomImageSpec& spec) {
  // An explicit bank count sets the length only; the header still gets romSizeCode, so the two can
  // differ.
  const int banks = spec.banks > 0 ? spec.banks : banksForRomSizeCode(spec.romSizeCode);
  std::vector<std::uint8_t> rom(std::size_t(banks) * kRomBankSize);
  for (int b = 0; b < banks; ++b)
    for (int i = 0; i < kRomBankSize; ++i) rom[std::size_t(b) * kRomBankSize + i] = romFillByte(b, i, spec.seed);
  if (rom.size() < 0x150) return rom;

  // Entry point: nop; jp 0x0150.
  rom[0x100] = 0x00;
  rom[0x101] = 0xC3;
  rom[0x102] = 0x50;
  rom[0x103] = 0x01;
  std::copy(kGameBoyLogo.begin(), kGameBoyLogo.end(), rom.begin() + HeaderAt::Logo);
  // With a colour flag, a 16th title character is dropped to leave its byte for the flag. Shorter
  // titles are padded with zeros, which also clears the fill pattern there.
  const int titleRoom = spec.colourFlag ? 15 : 16;
  for (int i = 0; i < 16; ++i)
    rom[HeaderAt::Title + i] = i < int(spec.title.size()) && i < titleRoom ? std::uint8_t(spec.title[i]) : 0x00;
  if (spec.colourFlag) rom[HeaderAt::ColourFlag] = spec.colourFlag;
  rom[0x144] = '0';  // new licensee code
  rom[0x145] = '0';
  rom[HeaderAt::SgbFlag] = spec.sgbFlag;
  rom[HeaderAt::CartType] = spec.cartType;
  rom[HeaderAt::RomSize] = spec.romSizeCode;
  rom[HeaderAt::RamSize] = spec.ramSizeCode;
  rom[HeaderAt::Destination] = spec.destination;
  rom[0x14B] = 0x33;  // old licensee: use the new code
  rom[HeaderAt::Version] = spec.version;
  fixRomChecksums(rom);
  return rom;
}

void fixRomChecksums(std::vector<std::uint8_t>& rom) {
  if (rom.size() < 0x150) return;
  // Comes before the global sum, which includes this byte.
  rom[HeaderAt::HeaderChecksum] = headerChecksum(rom.data() + kHeaderStart);
  std::uint16_t global = 0;
  for (std::size_t i = 0; i < rom.size(); ++i)
    if (i != std::size_t(HeaderAt::GlobalChecksum) && i != std::size_t(HeaderAt::GlobalChecksum + 1))
      global = std::uint16_t(global + rom[i]);
  rom[HeaderAt::GlobalChecksum] = std::uint8_t(global >> 8);
  rom[HeaderAt::GlobalChecksum + 1] = std::uint8_t(global);
}

}  // namespace quelmix
