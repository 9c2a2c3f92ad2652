#pragma once

class QWidget;

namespace quelmix {

// Places a top-level window of its current size in the middle of the primary screen.
void CentreOnScreen(QWidget& window);

}  // namespace quelmix
