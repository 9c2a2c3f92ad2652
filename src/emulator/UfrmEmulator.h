#pragma once
#include "emulator/UfrmEmulatorBase.h"

namespace quelmix {

class TfrmEmulator : public TfrmEmulatorBase {
  Q_OBJECT
public:
  explicit TfrmEmulator(QWidget* owner = nullptr);
};

}  // namespace quelmix
