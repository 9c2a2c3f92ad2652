#include "library/UfrmDirectory.h"

#include <QGroupBox>

namespace quelmix {

TfrmDirectory::TfrmDirectory(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmDirectory");
  pnlUnderClient->setTitle("");
}

QString TfrmDirectory::GetDirectory() const { return QString(); }
void TfrmDirectory::SetDirectory(const QString&) {}

}  // namespace quelmix
