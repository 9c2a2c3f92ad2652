#pragma once
#include "app/UfrmQuelmPane.h"

class QTextEdit;

namespace quelmix {

// The status line in the top right corner: one coloured message on black, the latest only.
class TfrmMessages : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmMessages(QWidget* owner = nullptr);
  // Shows text in colour, replacing whatever was shown.
  void AddMessage(MsgColour colour, const QString& text);

  QTextEdit* reditMessages = nullptr;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void FormResize();
};

}  // namespace quelmix
