/*
 * Sets up the status pane by retitling the group box its base class built.
 */
#include "app/UfrmMessages.h"

#include <QGroupBox>

namespace quelmix {

TfrmMessages::TfrmMessages(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmMessages");
  pnlUnderClient->setTitle("Status");
}

void TfrmMessages::AddMessage(MsgColour, const QString&) {}

}  // namespace quelmix
