/*
 * Hands the owner to Pane and sets the object name, adding no widgets.
 */
#include "gui/panes/EmulatorPaneBase.h"

#include <QGroupBox>

namespace quelmix {

EmulatorPaneBase::EmulatorPaneBase(QWidget* owner) : Pane(owner) { setObjectName("TfrmEmulatorBase"); }

}  // namespace quelmix
