/*
 * Lets widgets receive dropped games and finds out which object a drop came from. An event filter
 * on each registered widget answers the drag events, forces the copy action and passes a drop to
 * one handler. Widgets must be registered through accept() first; events of others pass through
 * untouched.
 */
#include "gui/kit/GameDrop.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QWidget>

#include "core/library/GameListModel.h"
#include "gui/kit/GameDrag.h"

namespace quelmix {

// The format is set with no bytes; the drop gets its games from the source object, not from here.
GameDragData::GameDragData(QObject* source) : source_(source) { setData(kGameListMime, QByteArray()); }

QObject* dropSource(const QDropEvent* event) {
  if (QObject* source = event->source()) return source;
  if (const auto* data = qobject_cast<const GameDragData*>(event->mimeData())) return data->dragSource();
  return nullptr;
}

bool acceptAsCopy(QDropEvent* event) {
  if (!(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

GameDropTarget::GameDropTarget(QObject* parent, Handler onDrop) : QObject(parent), onDrop_(std::move(onDrop)) {}

// A scroll area's viewport receives the drag events, so the filter goes there, while the handler
// is still given the view.
void GameDropTarget::accept(QWidget* widget) {
  QWidget* receiver = widget;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    receiver = area->viewport();
    widget->setAcceptDrops(true);
  }
  receiver->setAcceptDrops(true);
  receiver->installEventFilter(this);
  senders_.insert(receiver, widget);
  // Removes the entry with its widget, so a later object at the same address is not mistaken for
  // it.
  connect(receiver, &QObject::destroyed, this, [this](QObject* gone) { senders_.remove(gone); });
}

bool GameDropTarget::eventFilter(QObject* watched, QEvent* event) {
  const auto it = senders_.constFind(watched);
  if (it == senders_.constEnd()) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      // One cast serves both events, since QDragEnterEvent derives from QDragMoveEvent.
      acceptAsCopy(static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!acceptAsCopy(drop)) return true;
      QObject* sender = *it;
      // Runs inside the drop event; the handler should read the data before returning and let no
      // exception escape into Qt's event delivery.
      onDrop_(sender, dropSource(drop), drop->mimeData());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace quelmix
