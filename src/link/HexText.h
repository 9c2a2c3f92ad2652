#pragma once
#include <cstdint>
#include <string>

namespace quelmix {

// Every hex number the program prints: at least minDigits digits, zeros in front, mostly after
// "0x". Port numbers in the back ends' messages and the trace are lower case ("0x378", "out
// 0x37b 0x02"); header fields and probe bytes on the command line are upper case ("Cartridge
// type: 0x1B"); a CRC32 is its eight lower-case digits, as checksum lists write it.
enum class HexCase { Lower, Upper };

inline constexpr int kHexTextMax = 10;  // "0x" and the eight digits of 32 bits

// Writes the digits alone (as in a checksum list) at out, room for 8, and returns their end.
// Allocates nothing: the trace writes a number for each port and value of every access.
inline char* putHexDigits(char* out, std::uint32_t value, int minDigits = 1, HexCase letters = HexCase::Lower) {
  const char* digits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  int count = 1;
  while (count < 8 && (value >> (4 * count)) != 0) ++count;
  if (count < minDigits) count = minDigits > 8 ? 8 : minDigits;
  for (int d = count - 1; d >= 0; --d) *out++ = digits[(value >> (4 * d)) & 0xF];
  return out;
}

// "0x" and the digits, at out (room for kHexTextMax chars); returns the end.
inline char* putHex(char* out, std::uint32_t value, int minDigits = 1, HexCase letters = HexCase::Lower) {
  *out++ = '0';
  *out++ = 'x';
  return putHexDigits(out, value, minDigits, letters);
}

inline std::string hexText(std::uint32_t value, int minDigits = 1, HexCase letters = HexCase::Lower) {
  char text[kHexTextMax];
  return std::string(text, putHex(text, value, minDigits, letters));
}

inline std::string hexDigits(std::uint32_t value, int minDigits = 1, HexCase letters = HexCase::Lower) {
  char text[kHexTextMax];
  return std::string(text, putHexDigits(text, value, minDigits, letters));
}

}  // namespace quelmix
