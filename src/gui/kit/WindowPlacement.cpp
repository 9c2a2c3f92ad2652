#include "gui/kit/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quelmix {

void centreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(0, 0), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

QRect keptOn(const QRect& wanted, const QRect& available, const QSize& minimum) {
  QRect kept(wanted.topLeft(), wanted.size().boundedTo(available.size()).expandedTo(minimum));
  // Moved back from the right and bottom edges first, so that a window wider than the screen
  // ends at its left and top edges.
  kept.moveLeft(std::max(available.left(), std::min(kept.left(), available.left() + available.width() - kept.width())));
  kept.moveTop(std::max(available.top(), std::min(kept.top(), available.top() + available.height() - kept.height())));
  return kept;
}

void keepOnScreen(QWidget& window) {
  const QRect inner = window.geometry();
  const QScreen* screen = QGuiApplication::screenAt(inner.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The frame a window manager adds lies outside geometry(); room is left for it where it is
  // known already.
  const QRect frame = window.frameGeometry();
  const QRect available =
      screen->availableGeometry().adjusted(inner.left() - frame.left(), inner.top() - frame.top(),
                                           inner.right() - frame.right(), inner.bottom() - frame.bottom());
  const QRect kept = keptOn(inner, available, window.minimumSizeHint().expandedTo(window.minimumSize()));
  if (kept != inner) window.setGeometry(kept);
}

}  // namespace quelmix
