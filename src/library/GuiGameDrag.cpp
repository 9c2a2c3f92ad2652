#include "library/GuiGameDrag.h"

namespace quelmix {

std::optional<std::vector<DraggedGame>> GamesFromDragSource(QObject*) { return std::nullopt; }

}  // namespace quelmix
