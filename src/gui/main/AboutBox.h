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

protected:
  void showEvent(QShowEvent* event) override;

private:
  void showVersion();

  QFrame* frame_ = nullptr;
  QLabel* programIcon_ = nullptr;
  QLabel* productName_ = nullptr;
  QLabel* version_ = nullptr;
  QPushButton* okButton_ = nullptr;
};

}  // namespace quelmix
