#pragma once
#include <QString>
#include <optional>
#include <vector>

class QObject;

namespace quelmix {

// One selected game of the game list, as the drop targets take it.
struct DraggedGame {
  QString caption;     // Game Name
  int imageIndex = 0;  // 0 ordinary, 1 colour, 2 Super Game Boy
  QString gameSize;    // the "Game Size" column, KB
  QString fileName;    // the "File Name" column
  QString path;        // CurrentDirectory + separator + the file's name as it exists on disk
};

// What a drop target does with the dragged object (QDropEvent::source()):
//  - not a list view: nullopt (the drop is ignored);
//  - a list view not owned by the game list pane: throws QuelmixError("Item dragged from a non TfrmGames");
//  - the game list's view: its selected games, in list order (possibly none).
std::optional<std::vector<DraggedGame>> GamesFromDragSource(QObject* source);

}  // namespace quelmix
