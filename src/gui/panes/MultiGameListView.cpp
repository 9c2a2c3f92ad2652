/*
 * Holds the multi-game list in one three-column item model and shows it through a table view or a
 * list view, stacked so that one is visible at a time. append spreads an entry over the model:
 * caption, size and file name go into the columns, while the picture number and the full list of
 * sub items are kept as extra data on the first column's item. entry reads back from that first
 * item alone, so what was appended returns whole even where the columns show less. Rows are the
 * sole handle on entries and shift when one is removed.
 */
#include "gui/panes/MultiGameListView.h"

#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>

#include "gui/kit/Pane.h"

namespace quelmix {

namespace {

// Both roles are set on the item in column 0; the other two columns hold display text for the
// report.
constexpr int kSubItemsRole = Qt::UserRole + 1;
constexpr int kImageIndexRole = Qt::UserRole + 2;

// A cartridge outline: grey for an ordinary game, a colour stripe for a colour game, a red label
// for a Super Game Boy game.
QPixmap gamePicture(int index, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The shape is laid out on a 16 by 16 grid: at size 32, s is 2 and the label's left edge, 4 * s,
  // falls on pixel 8.
  const qreal s = size / 16.0;
  QPainterPath body;
  body.moveTo(2 * s, 1 * s);
  body.lineTo(14 * s, 1 * s);
  body.lineTo(14 * s, 13 * s);
  body.quadTo(14 * s, 15 * s, 12 * s, 15 * s);
  body.lineTo(2 * s, 15 * s);
  body.closeSubpath();
  p.setPen(QPen(QColor(60, 60, 60), s * 0.8));
  p.setBrush(QColor(170, 170, 175));
  p.drawPath(body);
  const QRectF label(4 * s, 4 * s, 8 * s, 7 * s);
  // Index 1 splits the label into four bands, each 3.5 pixels high at size 32; index 2 gets a red
  // label and index 0 a pale one.
  if (index == 1) {
    const QColor stripes[] = {QColor(220, 40, 40), QColor(240, 200, 30), QColor(40, 170, 60), QColor(40, 90, 220)};
    for (int i = 0; i < 4; ++i)
      p.fillRect(QRectF(label.left(), label.top() + i * label.height() / 4, label.width(), label.height() / 4),
                 stripes[i]);
  } else {
    p.fillRect(label, index == 2 ? QColor(200, 30, 40) : QColor(235, 235, 225));
  }
  p.fillRect(QRectF(5 * s, 1.5 * s, 6 * s, 1.2 * s), QColor(120, 120, 125));
  return pixmap;
}

QIcon gameIcon(int index) {
  // Drawn at first use and then reused, in the two sizes that setViewStyle asks for.
  static QIcon icons[3];
  if (index < 0 || index > 2) return QIcon();  // a hand-edited list may name any picture
  if (icons[index].isNull()) {
    icons[index].addPixmap(gamePicture(index, 16));
    icons[index].addPixmap(gamePicture(index, 32));
  }
  return icons[index];
}

}  // namespace

MultiGameListView::MultiGameListView(QWidget* parent) : QStackedWidget(parent) {
  setObjectName("lviewGBExchange");
  model_ = new QStandardItemModel(0, 3, this);
  model_->setHorizontalHeaderLabels({"Game", "Size", "File Name"});

  report_ = new QTableView(this);
  report_->setObjectName("lviewGBExchangeReport");
  report_->setModel(model_);
  report_->setShowGrid(true);
  report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  report_->setSortingEnabled(false);
  report_->setWordWrap(false);
  report_->verticalHeader()->hide();
  report_->verticalHeader()->setDefaultSectionSize(report_->fontMetrics().height() + 4);
  report_->horizontalHeader()->setHighlightSections(false);
  report_->setColumnWidth(0, 150);
  report_->setColumnWidth(2, 100);
  report_->setIconSize(QSize(16, 16));

  icons_ = new QListView(this);
  icons_->setObjectName("lviewGBExchangeIcons");
  icons_->setModel(model_);
  // Must follow both setModel calls: setModel gives a view a new selection model, which would undo
  // the sharing.
  icons_->setSelectionModel(report_->selectionModel());
  icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  icons_->setResizeMode(QListView::Adjust);
  icons_->setWrapping(true);

  addWidget(report_);
  addWidget(icons_);
  // The list gives way first when the window is squeezed, down to a few rows.
  setMinimumHeight(std::max(heightForRows(*report_, kSmallestRows), heightForRows(*icons_, kSmallestRows)));
  setViewStyle(ViewStyle::Details);
}

QItemSelectionModel* MultiGameListView::selection() const { return report_->selectionModel(); }

void MultiGameListView::setViewStyle(ViewStyle style) {
  style_ = style;
  if (style == ViewStyle::Details) {
    setCurrentWidget(report_);
    return;
  }
  // The three icon styles differ in mode, picture size and flow: LargeIcons is icon mode, 32
  // pixels, left to right; SmallIcons is list mode, 16 pixels, left to right; List is the same as
  // SmallIcons but runs top to bottom.
  icons_->setViewMode(style == ViewStyle::LargeIcons ? QListView::IconMode : QListView::ListMode);
  icons_->setIconSize(style == ViewStyle::LargeIcons ? QSize(32, 32) : QSize(16, 16));
  icons_->setFlow(style == ViewStyle::List ? QListView::TopToBottom : QListView::LeftToRight);
  icons_->setWrapping(true);
  icons_->setMovement(QListView::Static);
  setCurrentWidget(icons_);
}

int MultiGameListView::entryCount() const { return model_->rowCount(); }

// A row outside the list gives an invalid index, and with it an empty caption, picture 0 and no
// sub items.
MultiEntry MultiGameListView::entry(int row) const {
  const QModelIndex index = model_->index(row, 0);
  MultiEntry e;
  e.caption = index.data(Qt::DisplayRole).toString();
  e.imageIndex = index.data(kImageIndexRole).toInt();
  e.subItems = index.data(kSubItemsRole).toStringList();
  return e;
}

MultiEntries MultiGameListView::entries() const {
  MultiEntries entries;
  for (int row = 0; row < entryCount(); ++row) entries.push_back(entry(row));
  return entries;
}

void MultiGameListView::append(const MultiEntry& entry) {
  auto* game = new QStandardItem(gameIcon(entry.imageIndex), entry.caption);
  // The number is stored as given, even when gameIcon has no picture for it, so saving a loaded
  // list does not alter it.
  game->setData(entry.imageIndex, kImageIndexRole);
  game->setData(entry.subItems, kSubItemsRole);
  // value() yields an empty string for a missing sub item, so a short entry still fills three
  // columns. A third sub item has no column but stays in the stored list.
  QList<QStandardItem*> row{game, new QStandardItem(entry.subItems.value(0)),
                            new QStandardItem(entry.subItems.value(1))};
  for (QStandardItem* item : row) item->setEditable(false);
  model_->appendRow(row);
}

void MultiGameListView::clearEntries() { model_->removeRows(0, model_->rowCount()); }

int MultiGameListView::findCaption(const QString& caption) const {
  for (int row = 0; row < entryCount(); ++row)
    if (model_->index(row, 0).data().toString().compare(caption, Qt::CaseInsensitive) == 0) return row;
  return -1;
}

QList<int> MultiGameListView::selectedRows() const {
  // A row counts if all its columns are selected or just its first: the list view shows column 0
  // and so selects no more than that cell.
  QList<int> rows;
  for (int row = 0; row < entryCount(); ++row)
    if (selection()->isRowSelected(row, QModelIndex()) || selection()->isSelected(model_->index(row, 0))) rows << row;
  return rows;
}

// Later rows move up by one, so row numbers fetched before the call no longer fit after it.
void MultiGameListView::removeRow(int row) { model_->removeRow(row); }

// The Rows flag extends the selection to all three columns, so the report marks the whole line;
// with add false the earlier selection is dropped first.
void MultiGameListView::selectRow(int row, bool add) {
  const auto flags =
      (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
  selection()->select(model_->index(row, 0), flags);
}

}  // namespace quelmix
