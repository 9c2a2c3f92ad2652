#pragma once
#include <QStackedWidget>

#include "core/multibuild/MultiGameList.h"
#include "gui/kit/ViewStyle.h"

class QItemSelectionModel;
class QListView;
class QStandardItemModel;
class QTableView;

namespace quelmix {

// The multi-game list: one model, shown either as a report with the three columns (grid lines,
// whole rows) or as icons / a list for the other view styles. Both views share one selection.
// Entries keep the order in which they came; nothing sorts them.
class MultiGameListView : public QStackedWidget {
  Q_OBJECT
public:
  explicit MultiGameListView(QWidget* parent = nullptr);

  void setViewStyle(ViewStyle style);
  ViewStyle viewStyle() const { return style_; }

  int entryCount() const;
  MultiEntry entry(int row) const;
  MultiEntries entries() const;
  void append(const MultiEntry& entry);
  void clearEntries();
  // Row of the first entry whose caption equals caption, ignoring letter case; -1 if none.
  int findCaption(const QString& caption) const;
  // Selected rows, top to bottom.
  QList<int> selectedRows() const;
  void removeRow(int row);
  void selectRow(int row, bool add = true);

  QTableView* reportView() const { return report_; }
  QListView* iconView() const { return icons_; }
  QItemSelectionModel* selection() const;

private:
  QStandardItemModel* model_;
  QTableView* report_;
  QListView* icons_;
  ViewStyle style_ = ViewStyle::Details;
};

}  // namespace quelmix
