#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quelmix {

// The cartridge header area as the link reads it: ROM 0x100 to 0x150, so that
// index = ROM address - 0x100.
inline constexpr int kHeaderStart = 0x100;
inline constexpr int kHeaderAreaSize = 0x51;

// Header fields by ROM address.
namespace HeaderAt {
inline constexpr int Logo = 0x104;   // 48 bytes
inline constexpr int Title = 0x134;  // 16 bytes (the last one doubles as the colour flag)
inline constexpr int ColourFlag = 0x143;
inline constexpr int SgbFlag = 0x146;
inline constexpr int CartType = 0x147;
inline constexpr int RomSize = 0x148;
inline constexpr int RamSize = 0x149;
inline constexpr int Destination = 0x14A;
inline constexpr int Version = 0x14C;
inline constexpr int HeaderChecksum = 0x14D;
inline constexpr int GlobalChecksum = 0x14E;  // 2 bytes, high byte first
}  // namespace HeaderAt

inline constexpr int kLogoSize = 48;
// The boot ROM compares these bytes with its own copy and refuses a cartridge that differs:
// a header without them is no Game Boy game.
extern const std::array<std::uint8_t, kLogoSize> kGameBoyLogo;

// The judgement of one header area, in the order the checks run. Fields are filled as far as
// the checks got (a bad ROM size code is kept; the RAM code is read only after a good ROM code).
struct HeaderVerdict {
  bool ok = false;
  std::string message;  // the failing check's line; empty when ok
  std::optional<std::uint8_t> cartType;
  std::optional<std::int32_t> romSizeCode;
  std::optional<std::int32_t> ramSizeCode;
  bool mbc1Mode = false;  // MBC1 (types 1 to 3) with 1 MB or 2 MB of ROM
};

// area points at kHeaderAreaSize bytes (ROM 0x100 onwards).
HeaderVerdict judgeHeader(const std::uint8_t* area);

// The standard header checksum over 0x134..0x14C (what 0x14D must hold).
std::uint8_t headerChecksum(const std::uint8_t* area);

// Number of 16 KB banks a valid ROM size code stands for (2 for code 0 .. 128 for code 6).
inline int banksForRomSizeCode(int code) { return 2 << code; }

}  // namespace quelmix
