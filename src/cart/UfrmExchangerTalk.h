#pragma once
#include "app/UfrmQuelmPane.h"

namespace quelmix {

class TfrmExchangerTalk : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmExchangerTalk(QWidget* owner = nullptr);
};

}  // namespace quelmix
