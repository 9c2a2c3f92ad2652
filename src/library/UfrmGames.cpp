#include "library/UfrmGames.h"

#include <QGroupBox>

namespace quelmix {

TfrmGames::TfrmGames(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmGames");
  pnlUnderClient->setTitle("Rom List. Drag a rom to the emulator, the GBExchanger, or the Multi-Rom builder.");
}

}  // namespace quelmix
