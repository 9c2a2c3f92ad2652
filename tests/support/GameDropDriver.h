#pragma once
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QWidget>
#include <QWindow>

#include "gui/kit/GameDrop.h"

namespace quelmix::testing {

// A drag from `source` over the middle of `target`, then the drop, handed to target's window the
// way the window system hands them to Qt: Qt finds the widget under the point and takes it
// through its drop handling. The offscreen platform runs no real drag, so the dragged object
// rides on the drag's data (GameDragData).
struct DropOutcome {
  bool enterAccepted = false;
  bool moveAccepted = false;
  bool dropAccepted = false;
  Qt::DropAction dropAction = Qt::IgnoreAction;  // what the target told the source the drop was
};

// The same with data of any kind, as another program's drag (a file manager's text/uri-list),
// offering actions; modifiers are the keys held (Shift proposes a move).
inline DropOutcome dropData(QWidget* target, const QMimeData* data, QPoint at = QPoint(-1, -1),
                            Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* top = target->window();
  if (!top->isVisible()) top->show();
  QApplication::processEvents();
  QWindow* window = top->windowHandle();
  const QPoint local = at.x() < 0 ? target->rect().center() : at;
  const QPoint pos = target->mapTo(top, local);
  DropOutcome outcome;
  QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(window, &enter);
  outcome.enterAccepted = enter.isAccepted();
  QDragMoveEvent move(pos, actions, data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(window, &move);
  outcome.moveAccepted = move.isAccepted();
  if (!outcome.moveAccepted) {  // the window system drops only where the drag was welcome
    QDragLeaveEvent leave;
    QApplication::sendEvent(window, &leave);
    return outcome;
  }
  QDropEvent drop(pos, actions, data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(window, &drop);
  outcome.dropAccepted = drop.isAccepted();
  outcome.dropAction = drop.dropAction();
  return outcome;
}

inline DropOutcome dragAndDrop(QWidget* target, QObject* source, QPoint at = QPoint(-1, -1)) {
  GameDragData data(source);
  return dropData(target, &data, at);
}

}  // namespace quelmix::testing
