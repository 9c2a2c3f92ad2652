#pragma once
#include <cstdint>

namespace quelmix {

// Colours are 0x00BBGGRR (red in the low byte), the layout every caller passes around.
using MsgColour = std::uint32_t;

inline constexpr MsgColour clMsgBanner = 0x00FF00;
inline constexpr MsgColour clMsgProgress = 0x30FF20;
inline constexpr MsgColour clMsgSuccess = 0xFFE0D0;
inline constexpr MsgColour clMsgError = 0x1030FF;

inline constexpr int colourRed(MsgColour c) { return c & 0xFF; }
inline constexpr int colourGreen(MsgColour c) { return (c >> 8) & 0xFF; }
inline constexpr int colourBlue(MsgColour c) { return (c >> 16) & 0xFF; }

}  // namespace quelmix
