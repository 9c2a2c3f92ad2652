/*
 * Names the base pane; TfrmEmulator's constructor then replaces that name.
 */
#include "emulator/UfrmEmulatorBase.h"

#include <QGroupBox>

namespace quelmix {

TfrmEmulatorBase::TfrmEmulatorBase(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmEmulatorBase");
}

}  // namespace quelmix
