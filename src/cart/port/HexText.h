#pragma once
#include <cstdint>
#include <string>

namespace quelmix {

// Every hex number the program prints: "0x" and at least minDigits digits, zeros in front.
// Port numbers in the back ends' messages and the trace are lower case ("0x378", "out 0x37b
// 0x02"); the header fields the command line shows are upper case ("Cartridge type: 0x1B").
enum class HexCase { Lower, Upper };

inline constexpr int kHexTextMax = 10;  // "0x" and the eight digits of 32 bits

// Writes the text at out (room for kHexTextMax chars) and returns its end. Allocates nothing:
// the trace writes one for each port and value of every access.
inline char* PutHex(char* out, std::uint32_t value, int minDigits = 1, HexCase letters = HexCase::Lower) {
  const char* digits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  int count = 1;
  while (count < 8 && (value >> (4 * count)) != 0) ++count;
  if (count < minDigits) count = minDigits > 8 ? 8 : minDigits;
  *out++ = '0';
  *out++ = 'x';
  for (int d = count - 1; d >= 0; --d) *out++ = digits[(value >> (4 * d)) & 0xF];
  return out;
}

inline std::string HexText(std::uint32_t value, int minDigits = 1, HexCase letters = HexCase::Lower) {
  char text[kHexTextMax];
  return std::string(text, PutHex(text, value, minDigits, letters));
}

}  // namespace quelmix
