/*
 * Centres a window in the primary screen's available area, clear of taskbars; with no screen it
 * stays put.
 */
#include "app/GuiWindows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quelmix {

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(0, 0), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace quelmix
