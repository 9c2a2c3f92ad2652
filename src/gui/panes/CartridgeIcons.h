#pragma once
#include <QIcon>

namespace quelmix {

// The cartridge pane's image list, drawn at run time: 0 check the card, 1 into the card
// (load, flash), 2 out of the card (save, backup).
QIcon cartPaneIcon(int index);

}  // namespace quelmix
