#include "library/UfrmDirectory.h"

#include <QGroupBox>

namespace quelmix {

TfrmDirectory::TfrmDirectory(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmDirectory");
  pnlUnderClient->setTitle("");
}

}  // namespace quelmix
