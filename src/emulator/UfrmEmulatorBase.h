/*
 * Puts a class between the common pane and TfrmEmulator.
 */
#pragma once
#include "app/UfrmQuelmPane.h"

namespace quelmix {

class TfrmEmulatorBase : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmEmulatorBase(QWidget* owner = nullptr);
};

}  // namespace quelmix
