#pragma once
#include <cstddef>
#include <cstdint>

namespace quelmix {

// The flash chips a Doctor GB Card carries, one entry each: what the link, the simulator, the
// real-time model and diagnose know of a chip. Header only: the parallel-port stand-in builds
// the simulator without the rest of the link.

enum class FlashChipId : std::uint8_t { W29C040, MX29F1610A };
inline constexpr int kFlashChipCount = 2;

// How the chip's command addresses (0x5555, 0x2AAA) reach it: as byte offsets, or as word
// addresses on a chip wired for word commands (the byte offset twice the address).
enum class CommandAddress : std::uint8_t { Byte, Word };

// How the product ID is entered: after the six cycles of an erase unlock (AA 55 80 AA 55 60),
// or with three (AA 55 90). Either is left with AA 55 F0.
enum class IdEntry : std::uint8_t { SixCycles, ThreeCycles };

// What a program takes at once: a 256-byte page, which the chip erases itself first (written
// again until it reads back), or a 128-byte half page that only clears bits (on an erased chip,
// with retries).
enum class ProgramUnit : std::uint8_t { Page, HalfPage };

// How the end of a program or an erase is seen: DQ6 stops toggling, or the status byte (bit 7
// ready, bit 5 erase failed, bit 4 program failed), which a reset leaves.
enum class BusyPoll : std::uint8_t { ToggleBit, StatusByte };

struct FlashChip {
  FlashChipId id;
  const char* sizeName;        // as the program shows it: "4Mb", "16Mb"
  const char* model;           // maker and type of the datasheet the times come from
  std::uint8_t maker, device;  // the product ID bytes
  std::uint16_t deviceAt;      // the cartridge address the device byte reads at (the maker's is 0)
  std::uint32_t bytes;         // flash size
  int sramBanks;               // 8 KB SRAM banks on the card with this chip
  std::uint32_t bankMask;      // of the 16 KB bank a command offset lies in
  CommandAddress commandAddress;
  IdEntry idEntry;
  ProgramUnit unit;
  std::uint32_t unitBytes;
  int unitTries;   // programs of one unit before the bank fails
  int unitPumps;   // pump turns after a unit's data, before its poll
  int erasePumps;  // pump turns after the erase command, before its poll
  int idPumps;     // pump turns after the ID entry (0: the ID reads at once)
  BusyPoll poll;
  bool eraseBeforeProgram;  // a flash of the chip starts with a chip erase

  // Datasheet times, in microseconds: what the link's waits and the real-time model go by.
  std::uint64_t unitMicros;      // typical time to program one unit
  std::uint64_t unitPollBound;   // a completion poll of one unit gives up after this long
  std::uint64_t eraseMicros;     // typical chip erase
  std::uint64_t erasePollBound;  // a completion poll of the chip erase gives up after this long
  std::uint64_t idWaitMicros;    // after the product-ID entry command, before the ID reads

  int index() const { return int(id); }
};

// Winbond W29C040 (datasheet rev. A5, May 1999): 256-byte page write cycle 5 ms typical, 10 ms
// maximum; chip erase 50 ms; the ID can be read 10 ms after the software product-ID entry
// command. Its polls give up at four times those figures.
inline constexpr FlashChip kW29C040{
    .id = FlashChipId::W29C040,
    .sizeName = "4Mb",
    .model = "Winbond W29C040",
    .maker = 0xDA,
    .device = 0x46,
    .deviceAt = 0x0001,
    .bytes = 0x80000,
    .sramBanks = 4,
    .bankMask = 0x1F,
    .commandAddress = CommandAddress::Byte,
    .idEntry = IdEntry::SixCycles,
    .unit = ProgramUnit::Page,
    .unitBytes = 256,
    .unitTries = 16,
    .unitPumps = 0,
    .erasePumps = 65536,
    .idPumps = 201,
    .poll = BusyPoll::ToggleBit,
    .eraseBeforeProgram = false,
    .unitMicros = 5'000,
    .unitPollBound = 4 * 10'000,
    .eraseMicros = 50'000,
    .erasePollBound = 4 * 50'000,
    .idWaitMicros = 10'000,
};

// Macronix MX29F1610A (PM0506 rev. 1.7): 128-byte page program 0.9 ms typical; 16 sectors of
// 128 KB at 1.3 s typical each, so a chip erase of about 20.8 s. Its features page gives no
// maximum, so the polls give up at a generous eight times the typical figure. Its ID is
// word-wide: the device word is the second, at byte address 2.
inline constexpr FlashChip kMX29F1610A{
    .id = FlashChipId::MX29F1610A,
    .sizeName = "16Mb",
    .model = "Macronix MX29F1610A",
    .maker = 0xC2,
    .device = 0xF1,
    .deviceAt = 0x0002,
    .bytes = 0x200000,
    .sramBanks = 16,
    .bankMask = 0xFF,
    .commandAddress = CommandAddress::Word,
    .idEntry = IdEntry::ThreeCycles,
    .unit = ProgramUnit::HalfPage,
    .unitBytes = 128,
    .unitTries = 4,
    .unitPumps = 201,
    .erasePumps = 1001,
    .idPumps = 0,
    .poll = BusyPoll::StatusByte,
    .eraseBeforeProgram = true,
    .unitMicros = 900,
    .unitPollBound = 8 * 900,
    .eraseMicros = 16 * 1'300'000,
    .erasePollBound = 8 * 16 * 1'300'000,
    .idWaitMicros = 0,
};

// In the order of FlashChipId, which is also the order the link asks for their IDs in.
inline constexpr const FlashChip* kFlashChips[kFlashChipCount] = {&kW29C040, &kMX29F1610A};

inline constexpr const FlashChip& flashChip(FlashChipId id) { return *kFlashChips[std::size_t(id)]; }

}  // namespace quelmix
