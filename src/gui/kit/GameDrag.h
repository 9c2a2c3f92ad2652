#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class QAbstractItemView;
class QMimeData;
class QObject;

namespace quelmix {

// One selected game of the game list, as the drop targets take it.
struct DraggedGame {
  QString caption;     // Game Name
  int imageIndex = 0;  // 0 ordinary, 1 colour, 2 Super Game Boy
  QString gameSize;    // the "Game Size" column, KB
  QString fileName;    // the "File Name" column
  QString path;        // CurrentDirectory + separator + the file's name as it exists on disk
  QString fileSize;    // the "File Size" column, KB: what the file was when the list read it
};

// A widget whose list views games are dragged from (the game list pane): the drop targets
// find it among the dragged view's parents and take its selection from it.
class GameDragSource {
public:
  virtual ~GameDragSource() = default;
  // Whether view is one of the views the games are dragged from.
  virtual bool isGameView(const QObject* view) const = 0;
  // The selected games with their files' paths, in list order.
  virtual std::vector<DraggedGame> selectedGames() const = 0;
};

// Drags view's selection, as a copy. The drag carries nothing but its type and view: the drop
// asks the view's GameDragSource for the games.
void startGameDrag(QAbstractItemView* view);

// What a drop target does with the dragged object (QDropEvent::source()):
//  - not a list view: nullopt (the drop is ignored);
//  - a list view no GameDragSource owns: throws QuelmixError("Item dragged from a non TfrmGames");
//  - a GameDragSource's view: its selected games, in list order (possibly none).
std::optional<std::vector<DraggedGame>> gamesFromDragSource(QObject* source);

// The ROM files of a text/uri-list (what a file manager drops), each read as the game list
// reads a new game. Every file is checked before any is taken: one that is not a local
// file:// URL, does not exist, is not a regular file or holds no Game Boy header throws
// QuelmixError naming it. Percent-encoded bytes that are not UTF-8 keep their bytes.
std::vector<DraggedGame> gamesFromUriList(const QByteArray& uriList);

// A drop's games: the dragged object's when the drag came from this program (source, or the
// one the data carries), else the files of a text/uri-list; nullopt when it brings neither.
std::optional<std::vector<DraggedGame>> gamesFromDrop(QObject* source, const QMimeData* data);

}  // namespace quelmix
