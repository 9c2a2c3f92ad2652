#pragma once
#include <QString>

#include "emulator/UfrmEmulatorBase.h"

namespace quelmix {

class GameDropTarget;

// Starts the chosen emulator once for every game dropped on it from the game list.
class TfrmEmulator : public TfrmEmulatorBase {
  Q_OBJECT
public:
  explicit TfrmEmulator(QWidget* owner = nullptr);

  void pnlClientDragDrop(QObject* sender, QObject* source);
  // Throws QuelmixError when the ROM file is missing, which ends the whole drop.
  void RunEmulator(const QString& path, const QString& gameName);

  QWidget* Image1 = nullptr;

private:
  GameDropTarget* drops_ = nullptr;
};

}  // namespace quelmix
