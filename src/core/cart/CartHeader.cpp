/*
 * Judges a Game Boy cartridge header held in a byte buffer and computes its checksum. The checks
 * run in order and the first failure returns with its message, so later fields stay unassigned.
 */
#include "core/cart/CartHeader.h"

namespace quelmix {

const std::array<std::uint8_t, kLogoSize> kGameBoyLogo = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

namespace {
// Buffers start at kHeaderStart, so ROM addresses must be shifted before indexing.
constexpr int idx(int romAddress) { return romAddress - kHeaderStart; }
}  // namespace

HeaderVerdict judgeHeader(const std::uint8_t* area) {
  HeaderVerdict v;
  bool logoOk = true;
  for (int i = 0; i < kLogoSize; ++i) logoOk &= area[idx(HeaderAt::Logo) + i] == kGameBoyLogo[i];
  if (!logoOk) {
    v.message = "No gameboy game present.";
    return v;
  }
  v.cartType = area[idx(HeaderAt::CartType)];
  v.romSizeCode = area[idx(HeaderAt::RomSize)];
  // The code is stored before this test, so a rejected verdict still carries it.
  if (*v.romSizeCode > 6) {
    v.message = "Rom size error " + std::to_string(*v.romSizeCode);
    return v;
  }
  v.ramSizeCode = area[idx(HeaderAt::RamSize)];
  if (*v.ramSizeCode > 4) {
    v.message = "Ram size error " + std::to_string(*v.ramSizeCode);
    return v;
  }
  // Type 1 with size code 5 gives true, with code 4 false.
  v.mbc1Mode = *v.cartType >= 1 && *v.cartType <= 3 && *v.romSizeCode > 4;
  // 211 plus the logo's 70 makes the usual "x = x - byte - 1" sum over 0x134..0x14C.
  std::uint8_t sum = 211;
  // Relies on the logo having matched: 211 + 70 = 281, or 25 in eight bits, one for each byte
  // summed.
  for (int a = HeaderAt::Logo; a <= HeaderAt::HeaderChecksum; ++a) sum = std::uint8_t(sum + area[idx(a)]);
  if (sum != 0) {
    v.message = "Checksum error";
    return v;
  }
  v.ok = true;
  return v;
}

std::uint8_t headerChecksum(const std::uint8_t* area) {
  std::uint8_t x = 0;
  // Stops before the stored checksum; 25 zero bytes give 231.
  for (int a = HeaderAt::Title; a < HeaderAt::HeaderChecksum; ++a) x = std::uint8_t(x - area[idx(a)] - 1);
  return x;
}

}  // namespace quelmix
