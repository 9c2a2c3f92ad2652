#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quelmix {

// What a generated ROM image looks like: a valid header (logo, checksums) and a fill pattern
// that differs from bank to bank, so that a bank written or read in the wrong place shows.
// The demonstration's sample ROMs and the tests' fixtures are made this way.
struct RomImageSpec {
  std::string title = "QUELMIX";
  std::uint8_t cartType = 0x00;  // 0x00 ROM only, 0x01..0x03 MBC1, 0x19.. MBC5
  std::uint8_t romSizeCode = 0;  // banks = 2 << code
  std::uint8_t ramSizeCode = 0;
  std::uint8_t colourFlag = 0x00;   // 0x80 colour, 0xC0 colour only (takes the title's last byte)
  std::uint8_t sgbFlag = 0x00;      // 0x03 Super Game Boy functions
  std::uint8_t destination = 0x01;  // 0x00 Japan, 0x01 elsewhere
  std::uint8_t version = 0x00;
  int banks = 0;          // 0: as many as the ROM size code says
  std::uint8_t seed = 0;  // varies the fill between images of the same shape
};

inline constexpr int kRomBankSize = 16384;

std::vector<std::uint8_t> buildRomImage(const RomImageSpec& spec);

// The fill byte at offset (0..16383) of bank.
std::uint8_t romFillByte(int bank, int offset, std::uint8_t seed);

// Recomputes 0x14D (header checksum) and 0x14E/0x14F (global checksum) after a change.
void fixRomChecksums(std::vector<std::uint8_t>& rom);

}  // namespace quelmix
