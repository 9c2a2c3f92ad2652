#pragma once
#include <QHash>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <functional>

class QDropEvent;
class QWidget;

namespace quelmix {

// The data of a drag from the game list. Besides the running drag's source, the dragged object
// rides on the data itself, so a drop that reaches a window without a drag the platform runs
// (an offscreen window, a drop driven by a test) still names it. Only an object of this process
// can be of this class; data from another program never is.
class GameDragData : public QMimeData {
  Q_OBJECT
public:
  explicit GameDragData(QObject* source);
  QObject* dragSource() const { return source_; }

private:
  QPointer<QObject> source_;
};

// The dragged object of a drop: the running drag's source, else the one its data carries.
QObject* dropSource(const QDropEvent* event);

// Takes a drag (enter, move or drop) as a copy, whatever the source proposed: a file manager
// whose drag ended as a move would delete the ROM file it dragged. A drag that cannot be a
// copy is refused. Whether it was taken.
bool acceptAsCopy(QDropEvent* event);

// Turns widgets into drop targets for games. A drag over them is accepted whatever it carries
// (the source is judged on the drop); a drop calls onDrop(sender, source, data), sender being
// the widget the drop landed on, data what was dropped (a file manager's files ride on it).
class GameDropTarget : public QObject {
  Q_OBJECT
public:
  using Handler = std::function<void(QObject* sender, QObject* source, const QMimeData* data)>;
  GameDropTarget(QObject* parent, Handler onDrop);

  // An item view takes drops on its viewport; pass the view itself.
  void accept(QWidget* widget);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  Handler onDrop_;
  QHash<QObject*, QObject*> senders_;  // the watched widget (a view's viewport) to its sender
};

}  // namespace quelmix
