#pragma once
#include <QString>

class QMimeData;

#include "gui/panes/EmulatorPaneBase.h"

namespace quelmix {

class GameDropTarget;

// Starts the chosen emulator once for every game dropped on it from the game list (or ROM file
// dropped from a file manager).
class EmulatorPane : public EmulatorPaneBase {
  Q_OBJECT
public:
  explicit EmulatorPane(QWidget* owner = nullptr);

  // source: the dragged object; data: what was dropped, for a file manager's files.
  void dropGames(QObject* source, const QMimeData* data = nullptr);
  // Throws QuelmixError when the ROM file is missing, which ends the whole drop.
  void runEmulator(const QString& path, const QString& gameName);

private:
  QWidget* console_ = nullptr;  // the Game Boy picture the games are dropped on
  GameDropTarget* drops_ = nullptr;
};

}  // namespace quelmix
