/*
 * Checks how the game list model shows and sorts records, using a vector that outlives the model,
 * which is given only its address. Each test adds its columns first, picks the rows with showRows,
 * sorts, and then reads the order back as record indices. Comparing indices rather than shown text
 * keeps the sorting checks apart from the field checks.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <vector>

#include "core/library/GameListModel.h"

namespace quelmix {
namespace {

// Three games whose values order differently as text, as numbers and as dates, so that a column
// sorted by another column's order, or showing another column's field, is seen.
std::vector<ListedGame> threeGames() {
  const QStringList fields[] = {
      {"b", "z.gb", "10", "Yes", "No", "No", "01/06/2001 10:00:00", "64", "beta"},
      {"A", "y.gb", "9", "No", "Yes", "No", "15/01/2001 10:00:00", "512", "Alpha"},
      {"c", "x.gb", "100", "No", "No", "Yes", "garbage", "32", ""},
  };
  std::vector<ListedGame> games;
  for (const QStringList& f : fields) games.push_back(ListedGame{gameRecordFromFields(f), f[1]});
  return games;
}

// Walks the rows from the top and collects the index of the record behind each one, so {1, 0, 2}
// means that the second record is shown first.
std::vector<int> shownOrder(const GameListModel& model) {
  std::vector<int> order;
  for (int row = 0; row < model.rowCount(); ++row) order.push_back(model.recordIndex(row));
  return order;
}

TEST(GameListModel, EachColumnShowsItsFieldAndSortsInItsOwnOrder) {
  const std::vector<ListedGame> games = threeGames();
  GameListModel model(&games);
  for (const GameColumnInfo& c : kGameColumns) ASSERT_TRUE(model.addColumn(c.caption, c.width));
  struct Case {
    GameColumn column;
    std::vector<int> ascending;  // record indices
    bool ties;                   // equal values keep their order both ways
  };
  const Case cases[] = {
      {GameColumn::GameName, {1, 0, 2}, false},  // a to z folded
      {GameColumn::FileName, {2, 1, 0}, false},
      {GameColumn::FileSize, {1, 0, 2}, false},  // 9, 10, 100; as text 10 would come first
      {GameColumn::Colour, {1, 2, 0}, true},
      {GameColumn::Sgb, {0, 2, 1}, true},
      {GameColumn::Japanese, {0, 1, 2}, true},
      {GameColumn::FirstRead, {2, 1, 0}, false},  // unreadable first, then 15 January before 1 June
      {GameColumn::GameSize, {2, 0, 1}, false},   // 32, 64, 512
      {GameColumn::Comment, {2, 1, 0}, false},
  };
  // The dates need a day-first locale: read month first, 15/01/2001 is no date at all and
  // 01/06/2001 falls in January.
  const QLocale dayFirst("en_GB");
  for (const Case& c : cases) {
    const int column = int(c.column);
    SCOPED_TRACE(columnInfo(c.column).caption.data());
    // Going back to record order before each column makes row and record index equal for the field
    // check, and gives ties a known starting order.
    model.showRows({0, 1, 2});
    for (int game = 0; game < 3; ++game)
      EXPECT_EQ(model.data(model.index(game, column)).toString(), games[size_t(game)].record.field(c.column));
    model.sortRows(column, false, dayFirst);
    EXPECT_EQ(shownOrder(model), c.ascending);
    // With ties, descending is not the mirror of ascending. Colour holds Yes, No, No: ascending
    // gives {1, 2, 0}, but the mirror {0, 2, 1} would swap the two equal records.
    if (!c.ties) {
      model.sortRows(column, true, dayFirst);
      EXPECT_EQ(shownOrder(model), std::vector<int>(c.ascending.rbegin(), c.ascending.rend()));
    }
  }
  EXPECT_EQ(model.headerData(int(GameColumn::FirstRead), Qt::Horizontal).toString(), "First Read");
}

TEST(GameListModel, AColumnPastTheNineShowsNothingAndLeavesTheOrder) {
  const std::vector<ListedGame> games = threeGames();
  GameListModel model(&games);
  // The bound is inclusive, so one column more than the nine is added and its index is
  // kGameColumnCount.
  for (int c = 0; c <= kGameColumnCount; ++c) ASSERT_TRUE(model.addColumn(QString::number(c), 10));
  model.showRows({2, 0, 1});
  EXPECT_EQ(model.data(model.index(0, kGameColumnCount)).toString(), QString());
  // One index lies just past the last field and one below the first; {2, 0, 1} is neither
  // ascending nor descending by index, so a stray sort would show.
  for (int column : {kGameColumnCount, -1}) {
    for (bool descending : {false, true}) {
      model.sortRows(column, descending);
      EXPECT_EQ(shownOrder(model), (std::vector<int>{2, 0, 1}));
    }
  }
}

}  // namespace
}  // namespace quelmix
