#include "app/UfrmMessages.h"

#include <QGroupBox>

namespace quelmix {

TfrmMessages::TfrmMessages(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmMessages");
  pnlUnderClient->setTitle("Status");
}

}  // namespace quelmix
