#pragma once
#include "app/UfrmQuelmPane.h"

namespace quelmix {

class TfrmGames : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmGames(QWidget* owner = nullptr);
};

}  // namespace quelmix
