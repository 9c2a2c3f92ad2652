#pragma once
#include <cstdint>

namespace quelmix {

// The two flash chips a Doctor GB Card carries, with the datasheet times that the link's waits
// and the real-time model go by. Times in microseconds.
struct FlashDatasheet {
  const char* name;
  std::uint8_t maker, device;     // the product ID bytes
  std::uint64_t unitMicros;       // typical time to program one unit (a page, a half page)
  std::uint64_t unitPollBound;    // a completion poll of one unit gives up after this long
  std::uint64_t eraseMicros;      // typical chip erase
  std::uint64_t erasePollBound;   // a completion poll of the chip erase gives up after this long
  std::uint64_t idWaitMicros;     // after the product-ID entry command, before the ID reads
};

// Winbond W29C040 (datasheet rev. A5, May 1999): 256-byte page write cycle 5 ms typical, 10 ms
// maximum; chip erase 50 ms; the ID can be read 10 ms after the software product-ID entry
// command. Its polls give up at four times those figures.
inline constexpr FlashDatasheet kW29C040{"Winbond W29C040", 0xDA, 0x46, 5'000, 4 * 10'000, 50'000, 4 * 50'000, 10'000};
// Macronix MX29F1610A (PM0506 rev. 1.7): 128-byte page program 0.9 ms typical; 16 sectors of
// 128 KB at 1.3 s typical each, so a chip erase of about 20.8 s. Its features page gives no
// maximum, so the polls give up at a generous eight times the typical figure.
inline constexpr FlashDatasheet kMX29F1610A{"Macronix MX29F1610A", 0xC2, 0xF1, 900, 8 * 900,
                                            16 * 1'300'000, 8 * 16 * 1'300'000, 0};

// The chips in the order of the link's ChipKind (0 the 4Mb chip, 1 the 16Mb chip).
inline constexpr const FlashDatasheet* kFlashDatasheets[] = {&kW29C040, &kMX29F1610A};
inline constexpr int kFlashChipCount = 2;

// The chip a ChipKind drives: anything but the 4Mb chip gets the 16Mb chip's commands.
inline constexpr int flashChipIndex(std::uint8_t chipKind) { return chipKind == 0 ? 0 : 1; }

}  // namespace quelmix
