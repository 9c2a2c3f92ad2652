/*
 * Names the emulator form and puts the drag-to-play hint in its panel's title.
 */
#include "emulator/UfrmEmulator.h"

#include <QGroupBox>

namespace quelmix {

TfrmEmulator::TfrmEmulator(QWidget* owner) : TfrmEmulatorBase(owner) {
  setObjectName("TfrmEmulator");
  pnlUnderClient->setTitle("Emulator. Drag game to play.");
}

}  // namespace quelmix
