#pragma once
#include <QAbstractTableModel>
#include <QLocale>
#include <QStringView>
#include <QVariantList>
#include <optional>
#include <vector>

#include "core/library/GameDirectory.h"

namespace quelmix {

// MIME type the game list puts on its drags; the data is empty: the source widget is what counts.
inline constexpr const char* kGameListMime = "application/x-quelmix-gamelist";

// 1 a colour game, 2 a Super Game Boy game, 0 any other.
int imageIndexOf(const GameRecord& record);

// The letters a to z made capitals; nothing else changes (accented letters stay as they are).
QString upperAsciiOnly(const QString& text);

// Whether upperFilter (already made capitals) occurs in first + second joined without a
// separator, with a to z folded in the joined text. An empty filter matches everything.
bool filterMatches(QStringView upperFilter, QStringView first, QStringView second);

// The record indices of games, in their order, whose Game Name (if searchName) joined with their
// Comment (if searchComment) holds filter.
std::vector<int> filterGames(const std::vector<ListedGame>& games, const QString& filter, bool searchName,
                             bool searchComment);

// Text order of the list's text columns: a to z folded to capitals, every other character by
// its code, a text that starts a longer one first.
int compareListText(QStringView a, QStringView b);

// Puts rows (record indices) in the order of column, compared as order says. Numbers and dates
// are read once per sort. A value that cannot be read sorts before every readable one (after,
// descending), so the order stays well defined.
void sortGameRows(std::vector<int>& rows, const std::vector<ListedGame>& games, GameColumn column, ColumnOrder order,
                  bool descending, const QLocale& locale = QLocale());
// The same in the column's own order (kGameColumns).
inline void sortGameRows(std::vector<int>& rows, const std::vector<ListedGame>& games, GameColumn column,
                         bool descending, const QLocale& locale = QLocale()) {
  sortGameRows(rows, games, column, columnInfo(column).order, descending, locale);
}

// The game list's items over the records of the last read: one row per shown game, no widget per
// row. Column c shows kGameColumns[c] (caption = the Game Name, sub-item k = column k+1).
class GameListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  static constexpr int ImageIndexRole = Qt::UserRole + 1;

  explicit GameListModel(const std::vector<ListedGame>* games, QObject* parent = nullptr);

  // Appends a column; false when the list could not take it.
  bool addColumn(const QString& caption, int width);
  int columnWidth(int column) const;
  // Pictures for image indices 0, 1, 2 (QIcon values, made by the window side).
  void setDecorations(const QVariantList& decorations) { decorations_ = decorations; }

  // Shows exactly these record indices, in this order.
  void showRows(std::vector<int> rows);
  // Reorders the shown rows by kGameColumns[column]; selection and current item follow their
  // games. A column past the nine leaves the order as it is.
  void sortRows(int column, bool descending, const QLocale& locale = QLocale());
  // The same, compared as the letter of the older column types says: 'S' text, 'D' date, any
  // other a number.

  // After a record's field changed in place.
  void recordsChanged(int column);

  int recordIndex(int row) const { return rows_[static_cast<size_t>(row)]; }
  const ListedGame& game(int row) const { return (*games_)[static_cast<size_t>(recordIndex(row))]; }
  const std::vector<int>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

private:
  void reorder(std::optional<GameColumn> column, ColumnOrder order, bool descending, const QLocale& locale);
  struct Column {
    QString caption;
    int width;
  };
  const std::vector<ListedGame>* games_;
  std::vector<int> rows_;
  std::vector<Column> columns_;
  QVariantList decorations_;
};

}  // namespace quelmix
