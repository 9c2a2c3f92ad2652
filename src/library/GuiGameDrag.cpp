#include "library/GuiGameDrag.h"

#include <QAbstractItemView>

#include "common/QuelmixError.h"
#include "library/UfrmGames.h"

namespace quelmix {

std::optional<std::vector<DraggedGame>> GamesFromDragSource(QObject* source) {
  auto* view = qobject_cast<QAbstractItemView*>(source);
  if (!view) return std::nullopt;
  for (QObject* owner = view->parent(); owner; owner = owner->parent()) {
    if (auto* games = qobject_cast<TfrmGames*>(owner)) {
      if (games->IsGameView(view)) return games->SelectedGames();
      break;
    }
  }
  throw QuelmixError("Item dragged from a non TfrmGames");
}

}  // namespace quelmix
