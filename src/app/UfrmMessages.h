#pragma once
#include "app/UfrmQuelmPane.h"

namespace quelmix {

class TfrmMessages : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmMessages(QWidget* owner = nullptr);
};

}  // namespace quelmix
