#include "cart/UfrmExchangerTalk.h"

#include <QGroupBox>

namespace quelmix {

TfrmExchangerTalk::TfrmExchangerTalk(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmExchangerTalk");
  pnlUnderClient->setTitle("GB Exchanger");
}

}  // namespace quelmix
