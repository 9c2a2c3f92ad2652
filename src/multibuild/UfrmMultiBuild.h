#pragma once
#include "app/UfrmQuelmPane.h"

namespace quelmix {

class TfrmExchangerTalk;

class TfrmMultiBuild : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmMultiBuild(QWidget* owner = nullptr);

  // Adds the games selected in the game list; the game list's double click calls it too.
  void pnlClientDragDrop(QObject* sender, QObject* source);

  TfrmExchangerTalk* CartridgePane = nullptr;  // not owned
};

}  // namespace quelmix
