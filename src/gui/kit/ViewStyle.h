#pragma once
#include <optional>

namespace quelmix {

// The four ways a list of games shows, numbered as the settings store them.
enum class ViewStyle { LargeIcons = 0, SmallIcons = 1, List = 2, Details = 3 };

// The style a stored number names; none for a number no style has (a hand-edited setting).
inline std::optional<ViewStyle> viewStyleFromNumber(int number) {
  if (number < int(ViewStyle::LargeIcons) || number > int(ViewStyle::Details)) return std::nullopt;
  return ViewStyle(number);
}

}  // namespace quelmix
