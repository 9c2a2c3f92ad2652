#pragma once
#include <QStackedWidget>

#include "multibuild/MultiGameList.h"

class QItemSelectionModel;
class QListView;
class QStandardItemModel;
class QTableView;

namespace quelmix {

// The multi-game list: one model, shown either as a report with the three columns (grid lines,
// whole rows) or as icons / a list for the other view styles. Both views share one selection.
// Entries keep the order in which they came; nothing sorts them.
class TMultiListView : public QStackedWidget {
  Q_OBJECT
public:
  // The view style numbers as the settings store them.
  enum ViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

  explicit TMultiListView(QWidget* parent = nullptr);

  void SetViewStyle(int style);
  int GetViewStyle() const { return style_; }

  int Count() const;
  MultiEntry Entry(int row) const;
  MultiEntries Entries() const;
  void Append(const MultiEntry& entry);
  void Clear();
  // Row of the first entry whose caption equals caption, ignoring letter case; -1 if none.
  int FindCaption(const QString& caption) const;
  // Selected rows, top to bottom.
  QList<int> SelectedRows() const;
  void RemoveRow(int row);
  void SelectRow(int row, bool add = true);

  QTableView* ReportView() const { return report_; }
  QListView* IconView() const { return icons_; }
  QItemSelectionModel* Selection() const;

private:
  QStandardItemModel* model_;
  QTableView* report_;
  QListView* icons_;
  int style_ = vsReport;
};

}  // namespace quelmix
