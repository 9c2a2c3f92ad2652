#pragma once
#include "app/UfrmQuelmPane.h"

class QTextEdit;

namespace quelmix {

class TfrmMessages : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmMessages(QWidget* owner = nullptr);
  // Shows text in colour, replacing whatever was shown.
  void AddMessage(MsgColour colour, const QString& text);

  QTextEdit* reditMessages = nullptr;
};

}  // namespace quelmix
