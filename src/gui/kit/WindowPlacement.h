#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace quelmix {

// Places a top-level window of its current size in the middle of the primary screen.
void centreOnScreen(QWidget& window);

// wanted made no larger than available (but no smaller than minimum) and moved the least way
// that puts it on available: a position stored on a screen that is gone, or a size larger than
// this screen. Where even minimum does not fit, the top left corner (the title bar) stays on it.
QRect keptOn(const QRect& wanted, const QRect& available, const QSize& minimum = QSize(0, 0));

// Keeps a top-level window on the available area of the screen its middle is on (or of the
// primary screen).
void keepOnScreen(QWidget& window);

}  // namespace quelmix
