#pragma once
#include <cstdio>
#include <string>

namespace quelmix {

// "0x378": how port numbers appear in the back ends' messages.
inline std::string HexText(unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace quelmix
