#pragma once
#include <cstdint>

namespace quelmix {

// Colours are 0x00BBGGRR (red in the low byte), the layout every caller passes around.
using MessageColour = std::uint32_t;

inline constexpr MessageColour kMessageBanner = 0x00FF00;
inline constexpr MessageColour kMessageProgress = 0x30FF20;
inline constexpr MessageColour kMessageSuccess = 0xFFE0D0;
inline constexpr MessageColour kMessageError = 0x1030FF;

inline constexpr int colourRed(MessageColour c) { return c & 0xFF; }
inline constexpr int colourGreen(MessageColour c) { return (c >> 8) & 0xFF; }
inline constexpr int colourBlue(MessageColour c) { return (c >> 16) & 0xFF; }

}  // namespace quelmix
