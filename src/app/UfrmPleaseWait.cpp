/*
 * Sets up a wait window that stays separate even when given a parent.
 */
#include "app/UfrmPleaseWait.h"

namespace quelmix {

TfrmPleaseWait::TfrmPleaseWait(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmPleaseWait");
  setWindowTitle(QString("Quelmix ") + QUELMIX_VERSION_TEXT);
  resize(409, 90);
}

}  // namespace quelmix
