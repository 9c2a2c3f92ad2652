#pragma once
#include "app/UfrmQuelmPane.h"

namespace quelmix {

class TfrmDirectory : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmDirectory(QWidget* owner = nullptr);
};

}  // namespace quelmix
