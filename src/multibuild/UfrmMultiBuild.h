#pragma once
#include "app/UfrmQuelmPane.h"

namespace quelmix {

class TfrmMultiBuild : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmMultiBuild(QWidget* owner = nullptr);
};

}  // namespace quelmix
