#pragma once
#include <QWidget>

namespace quelmix {

// "Please Wait - Reading Game List..." shown by the game list for the length of one read.
// Created with no owner, shown non-modal, freed when the read completes.
class TfrmPleaseWait : public QWidget {
  Q_OBJECT
public:
  explicit TfrmPleaseWait(QWidget* parent = nullptr);
};

}  // namespace quelmix
