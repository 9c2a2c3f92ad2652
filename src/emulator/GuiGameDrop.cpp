/*
 * Turns drops on registered widgets into calls of one handler. Accept and Refuse both go through
 * Watch, which installs this object as event filter and notes the choice in targets_; eventFilter
 * looks the receiver up there and answers the drag events itself.
 */
#include "emulator/GuiGameDrop.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QWidget>

#include "library/GuiGameDrag.h"

namespace quelmix {

GameDragData::GameDragData(QObject* source) : source_(source) { setData(kGameListMime, QByteArray()); }

// The event's own source is null for a drag from outside the application; the source kept in the
// MIME data then stands in.
QObject* DropSource(const QDropEvent* event) {
  if (QObject* source = event->source()) return source;
  if (const auto* data = qobject_cast<const GameDragData*>(event->mimeData())) return data->DragSource();
  return nullptr;
}

GameDropTarget::GameDropTarget(QObject* parent, Handler onDrop) : QObject(parent), onDrop_(std::move(onDrop)) {}

void GameDropTarget::Accept(QWidget* widget) { Watch(widget, true); }
void GameDropTarget::Refuse(QWidget* widget) { Watch(widget, false); }

void GameDropTarget::Watch(QWidget* widget, bool accept) {
  QWidget* receiver = widget;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    // A scroll area gets its drag events on the viewport, so the filter sits there, while the
    // handler is still given the outer widget as sender.
    receiver = area->viewport();
    widget->setAcceptDrops(true);
  }
  receiver->setAcceptDrops(true);
  receiver->installEventFilter(this);
  targets_.insert(receiver, Target{widget, accept});
  // Without this a later object at the same address would match a stale entry.
  connect(receiver, &QObject::destroyed, this, [this](QObject* gone) { targets_.remove(gone); });
}

bool GameDropTarget::eventFilter(QObject* watched, QEvent* event) {
  const auto it = targets_.constFind(watched);
  if (it == targets_.constEnd()) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (it->accept)
        drag->acceptProposedAction();
      else
        drag->ignore();
      return true;
    }
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!it->accept) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // Copied because the handler may destroy a watched widget, which changes targets_ and
      // invalidates the iterator.
      const Target target = *it;
      onDrop_(target.sender, DropSource(drop));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace quelmix
