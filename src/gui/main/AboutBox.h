#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace quelmix {

// Help > About: product name and version, shown modally.
class AboutBox : public QDialog {
  Q_OBJECT
public:
  explicit AboutBox(QWidget* owner = nullptr);

  QFrame* panel1 = nullptr;
  QLabel* programIcon = nullptr;
  QLabel* quelmix = nullptr;
  QLabel* version = nullptr;
  QPushButton* okButton = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void formShow();
  void okButtonClick();
};

}  // namespace quelmix
