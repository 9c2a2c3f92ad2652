/*
 * Titles the game list pane and puts its filter and comment boxes on the base pane's client panel.
 */
#include "library/UfrmGames.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

namespace quelmix {

TfrmGames::TfrmGames(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmGames");
  pnlUnderClient->setTitle("Rom List. Drag a rom to the emulator, the GBExchanger, or the Multi-Rom builder.");
  // Qt's parent ownership applies: pnlClient deletes both boxes, so they need no delete here.
  edtFilter = new QLineEdit(pnlClient);
  comComment = new QComboBox(pnlClient);
}

void TfrmGames::ReadDirectory(const QString&) {}
void TfrmGames::ClearCacheAndReread() {}

}  // namespace quelmix
