/*
 * Thin layer between Pane and EmulatorPane, holding no state of its own.
 */
#pragma once
#include "gui/kit/Pane.h"

namespace quelmix {

class EmulatorPaneBase : public Pane {
  Q_OBJECT
public:
  explicit EmulatorPaneBase(QWidget* owner = nullptr);
};

}  // namespace quelmix
