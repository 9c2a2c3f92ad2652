#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace quelmix {

// Help > About: product name and version, shown modally.
class TfrmAboutBox : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAboutBox(QWidget* owner = nullptr);

  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* Quelmix = nullptr;
  QLabel* Version = nullptr;
  QPushButton* OKButton = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FormShow();
  void OKButtonClick();
};

}  // namespace quelmix
