#include "cart/UfrmExchangerTalk.h"

#include <QGroupBox>

namespace quelmix {

TfrmExchangerTalk::TfrmExchangerTalk(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmExchangerTalk");
  pnlUnderClient->setTitle("GB Exchanger");
}

bool TfrmExchangerTalk::Busy() const { return false; }
bool TfrmExchangerTalk::StartFlashRom(const QString&, std::function<void(bool)>) { return false; }
void TfrmExchangerTalk::FlashRom1Click() {}
void TfrmExchangerTalk::SRAM1Click() {}

}  // namespace quelmix
