#include "multibuild/UfrmMultiBuild.h"

#include <QGroupBox>

namespace quelmix {

TfrmMultiBuild::TfrmMultiBuild(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmMultiBuild");
  pnlUnderClient->setTitle("GB Exchanger Multi-Rom builder.");
}

void TfrmMultiBuild::pnlClientDragDrop(QObject*, QObject*) {}

}  // namespace quelmix
