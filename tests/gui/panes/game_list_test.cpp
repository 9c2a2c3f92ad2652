/*
 * Tests the game list pane from its columns, filter, sorting and selection to comments, directory
 * reads, drags and view styles. Most tests put records straight into the pane with show(), act
 * through its widgets or methods, and read the rows back through column(), which gives what is
 * displayed after filtering and sorting. The cache behind the pane is a file shared by all these
 * tests: the pane loads it when built and writes it when destroyed, so the fixture deletes it on
 * both sides of each test.
 */
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <memory>

#include "gui/ChildWidget.h"
#include "gui/panes/PaneFixture.h"
#include "support/RomFixture.h"
#include "core/common/QuelmixError.h"
#include "core/common/SettingsFile.h"
#include "gui/kit/PleaseWaitDialog.h"
#include "core/library/GameListModel.h"
#include "gui/kit/GameDrag.h"
#include "gui/panes/GameListPane.h"

namespace quelmix {
namespace {

using test::cacheFile;
using test::gameRom;
using test::ScriptedDialogs;
using test::typeText;
using test::writeFile;

// Fields go in column order, from name to comment. The fixed "64" is the Game Size column; the
// size parameter fills File Size, which is the one the selection summary adds up.
GameRecord game(const QString& name, const QString& file, const QString& size = "64", const QString& comment = "",
                const QString& firstRead = "01/01/2001 10:00:00", const QString& colour = "No",
                const QString& sgb = "No") {
  return gameRecordFromFields({name, file, size, colour, sgb, "No", firstRead, "64", comment});
}

class GameListTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Has to come before the pane is built, since its constructor reads this file and would take
    // over entries left by an earlier run.
    QFile::remove(cacheFile());
    QLocale::setDefault(QLocale("en_GB"));
    pane = std::make_unique<GameListPane>();
  }
  void TearDown() override {
    // The pane goes first because its destruction writes the cache file; removed before that, the
    // file would come back and reach the next test.
    pane.reset();
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
    QFile::remove(cacheFile());
  }

  // Puts records straight into the list, as a read would, with the cache knowing them.
  void show(const std::vector<GameRecord>& records) {
    pane->gameRecords.clear();
    for (const GameRecord& r : records) {
      pane->gameRecords.push_back(ListedGame{r, r.fileName});
      // Editing a comment also writes to the cache under the file name, and a game unknown there
      // is an error, so the record is needed in both places.
      pane->gameCache.add(r.fileName, r);
    }
    pane->fillList();
  }

  // Rows are in displayed order, so row n here need not be gameRecords[n].
  QStringList column(int column) const {
    QStringList out;
    GameListModel* model = pane->model();
    for (int row = 0; row < model->rowCount(); ++row) out << model->data(model->index(row, column)).toString();
    return out;
  }

  // Takes displayed rows, not record indexes. The old selection is cleared first, so an empty list
  // leaves nothing selected.
  void select(std::initializer_list<int> rows) {
    auto* selection = pane->reportView()->selectionModel();
    selection->clearSelection();
    for (int row : rows)
      selection->select(pane->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Exists before SetUp builds the pane, so a dialog raised while the cache is loaded also arrives
  // here.
  ScriptedDialogs answers;
  std::unique_ptr<GameListPane> pane;
};

TEST_F(GameListTest, ColumnsAsCreated) {
  const QStringList captions = {"Game Name", "File Name",  "File Size", "Color",  "SGB",
                                "Jap.",      "First Read", "Game Size", "Comment"};
  const int widths[] = {150, 80, 60, 40, 35, 35, 120, 80, 200};
  ASSERT_EQ(pane->model()->columnCount(), 9);
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(pane->model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
    EXPECT_EQ(pane->reportView()->horizontalHeader()->sectionSize(c), widths[c]);
  }
  // Names and flags sort as text, sizes as numbers, First Read as a date.
  const ColumnOrder orders[] = {ColumnOrder::Text, ColumnOrder::Text,   ColumnOrder::Number,
                                ColumnOrder::Text, ColumnOrder::Text,   ColumnOrder::Text,
                                ColumnOrder::Date, ColumnOrder::Number, ColumnOrder::Text};
  for (int c = 0; c < 9; ++c) EXPECT_EQ(kGameColumns[size_t(c)].order, orders[c]) << c;
  EXPECT_EQ(pane->shownView()->objectName(), "lviewGames");
  EXPECT_EQ(pane->shownView(), pane->reportView());
  EXPECT_EQ(test::child<QComboBox>(pane, "comComment")->count(), 6);
  EXPECT_EQ(test::child<QLineEdit>(pane, "edtFilter")->toolTip(), "Type to filter game list.");
}

TEST_F(GameListTest, FilterCases) {
  show({game("ZELDA", "z.gb", "64", "Classic"), game("TETRIS", "t.gb", "32", "Rating 5"),
        game(QString::fromLatin1("CAF\xC9"), "c.gb"), game("MARIO", "m.gb", "64", "zelda clone")});
  struct Case {
    const char* filter;
    bool name, comment;
    QStringList shown;
  };
  // A filter is looked for in the name and comment joined without a gap: "daclass" matches "ZELDA"
  // + "Classic". With one item ticked only that field is searched; with neither, a filter that is
  // not empty matches nothing, while the empty filter still shows every game.
  const std::vector<Case> cases = {
      {"", true, true, {"ZELDA", "TETRIS", QString::fromLatin1("CAF\xC9"), "MARIO"}},
      {"", false, false, {"ZELDA", "TETRIS", QString::fromLatin1("CAF\xC9"), "MARIO"}},
      {"zel", true, true, {"ZELDA", "MARIO"}},
      {"zel", true, false, {"ZELDA"}},
      {"zel", false, true, {"MARIO"}},
      {"t", false, false, {}},
      {"daclass", true, true, {"ZELDA"}},  // the end of the name joined to the start of the comment
      {"daclass", true, false, {}},
      {"aclassic", true, true, {"ZELDA"}},  // from the name's last letter on
      {"zeldaclassic", true, true, {"ZELDA"}},
      {"zeldaclassicx", true, true, {}},
      {"g 5", true, true, {"TETRIS"}},  // up to the comment's last letter
      {"caf\xC3\xA9", true, true, {}},  // only a to z are folded: é is not É
      {"CAF\xC3\x89", true, true, {QString::fromLatin1("CAF\xC9")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    test::child<QAction>(pane, "GameName1")->setChecked(c.name);
    test::child<QAction>(pane, "Comment1")->setChecked(c.comment);
    test::child<QLineEdit>(pane, "edtFilter")->setText(QString::fromUtf8(c.filter));
    // Called by hand because setChecked does not emit triggered, and setText emits no textChanged
    // when the text stays the same, as with the empty filter of the first cases.
    pane->fillList();
    EXPECT_EQ(column(0), c.shown);
  }
}

TEST_F(GameListTest, TheFilterMenuItemsFlipAndRefilter) {
  show({game("ZELDA", "z.gb", "64", "Classic"), game("TETRIS", "t.gb", "32", "zelda-like")});
  test::child<QLineEdit>(pane, "edtFilter")->setText("zelda");
  // Both items start ticked: ZELDA matches by its name and TETRIS by its comment "zelda-like", so
  // unticking one item drops exactly one of them.
  EXPECT_EQ(column(0), (QStringList{"ZELDA", "TETRIS"}));
  test::child<QAction>(pane, "GameName1")->trigger();
  EXPECT_FALSE(test::child<QAction>(pane, "GameName1")->isChecked());
  EXPECT_EQ(column(0), QStringList{"TETRIS"});
  test::child<QAction>(pane, "GameName1")->trigger();
  test::child<QAction>(pane, "Comment1")->trigger();
  EXPECT_EQ(column(0), QStringList{"ZELDA"});
}

TEST_F(GameListTest, ASingleResultIsSelectedAndShowsItsComment) {
  show({game("ZELDA", "z.gb", "64", "Classic"), game("TETRIS", "t.gb", "32", "Rating 5")});
  test::child<QLineEdit>(pane, "edtFilter")->setText("TET");
  // The filter leaves one row, so TETRIS is row 0 of the model though it is still gameRecords[1].
  EXPECT_EQ(pane->selectedRows(), std::vector<int>{0});
  EXPECT_EQ(test::child<QComboBox>(pane, "comComment")->currentText(), "Rating 5");
  // Showing it is no edit: the record keeps its comment.
  EXPECT_EQ(pane->gameRecords[1].record.comment, "Rating 5");
}

TEST_F(GameListTest, SortOrders) {
  show({game("b game", "b.gb", "10", "", "02/01/2001 10:00:00", "Yes"),
        game("A game", "a.gb", "9", "", "garbage", "No"),
        game("_under", "u.gb", "100", "", "01/01/2001 09:00:00", "Yes"),
        game("c game", "c.gb", "", "", "01/01/2001", "No")});
  struct Case {
    int column;
    QStringList names;  // after one click on a fresh column
  };
  // Column 3 comes first because its ties depend on the order before the sort. The records start
  // as b, A, _under, c, so the two "No" games come out as A, c and the two "Yes" games as b,
  // _under.
  const std::vector<Case> cases = {
      {3, {"A game", "c game", "b game", "_under"}},  // "No" before "Yes", equal ones keep their order
      {2, {"c game", "A game", "b game", "_under"}},  // numbers: 9 before 10; unreadable first
      {6, {"A game", "c game", "_under", "b game"}},  // dates and times; date alone is midnight
      {1, {"A game", "b game", "c game", "_under"}},  // a to z folded to capitals sort before "_"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    pane->sortByColumn(c.column);
    EXPECT_FALSE(pane->sortDescending());
    EXPECT_EQ(column(0), c.names);
    // The same column a second time turns the direction round; moving on to another column starts
    // ascending again.
    pane->sortByColumn(c.column);
    EXPECT_TRUE(pane->sortDescending());
    QStringList reversed(c.names.rbegin(), c.names.rend());
    // Column 3 has two pairs of equal values, so its descending order need not be the mirror
    // image. In the other columns all four values differ.
    if (c.column != 3) {
      EXPECT_EQ(column(0), reversed);
    }
  }
}

TEST_F(GameListTest, TheFirstClickOnGameNameSortsZToA) {
  show({game("ALPHA", "a.gb"), game("ZULU", "z.gb"), game("MIKE", "m.gb")});
  // The pane counts as sorted by Game Name from the start although the rows are still in directory
  // order, so the first click is already a second one and turns to descending.
  EXPECT_EQ(pane->sortColumn(), 0);
  pane->reportView()->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(column(0), (QStringList{"ZULU", "MIKE", "ALPHA"}));
  pane->sortByColumn(0);
  EXPECT_EQ(column(0), (QStringList{"ALPHA", "MIKE", "ZULU"}));
  // The selection follows its games through a sort.
  select({0});
  pane->sortByColumn(0);
  // ALPHA was selected in row 0 of the ascending order; descending puts it last of three, in row
  // 2.
  EXPECT_EQ(pane->selectedRows(), std::vector<int>{2});
  // Typing in the filter rebuilds in directory order.
  test::child<QLineEdit>(pane, "edtFilter")->setText("");
  // The box was already empty, so setText("") changes nothing and triggers no refill by itself.
  pane->fillList();
  EXPECT_EQ(column(0), (QStringList{"ALPHA", "ZULU", "MIKE"}));
  // The refill drops the sorted order but not the remembered sort column.
  EXPECT_EQ(pane->sortColumn(), 0);
}

TEST_F(GameListTest, SummaryRefreshesOnClicksOnly) {
  show({game("A", "a.gb", "64"), game("B", "b.gb", "32"), game("C", "c.gb", "128")});
  pane->updateSelectionSummary();
  EXPECT_EQ(test::child<QLabel>(pane, "lblGameSize")->text(), "0 roms selected of 3. Size: 0K");
  select({0, 2});
  EXPECT_EQ(test::child<QLabel>(pane, "lblGameSize")->text(),
            "0 roms selected of 3. Size: 0K");  // keyboard or code: no refresh
  pane->updateSelectionSummary();
  // The sizes of A and C are added: 64 + 128 = 192.
  EXPECT_EQ(test::child<QLabel>(pane, "lblGameSize")->text(), "2 roms selected of 3. Size: 192K");
  test::child<QLineEdit>(pane, "edtFilter")->setText("B");
  // The filter has already changed the rows and the selection, yet the label keeps its old text
  // until the summary is asked for.
  EXPECT_EQ(test::child<QLabel>(pane, "lblGameSize")->text(), "2 roms selected of 3. Size: 192K");
  pane->updateSelectionSummary();
  // B is the only row left and so was selected by the filter. The total counts the rows shown, 1,
  // not the 3 records held.
  EXPECT_EQ(test::child<QLabel>(pane, "lblGameSize")->text(), "1 roms selected of 1. Size: 32K");
}

TEST_F(GameListTest, AMouseClickInTheListSelectsAndRefreshesTheSummary) {
  show({game("A", "a.gb", "64"), game("B", "b.gb", "32"), game("C", "c.gb", "128")});
  pane->resize(700, 400);
  pane->show();
  // The view has to be laid out before visualRect gives the place where the row is really drawn.
  QApplication::processEvents();
  QWidget* viewport = pane->reportView()->viewport();
  const QPoint at = pane->reportView()->visualRect(pane->model()->index(2, 0)).center();
  // Item views take their mouse events through the viewport, so both events go there and not to
  // the view itself.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
  QApplication::processEvents();
  EXPECT_EQ(pane->selectedRows(), std::vector<int>{2});
  EXPECT_EQ(test::child<QLabel>(pane, "lblGameSize")->text(), "1 roms selected of 3. Size: 128K");
}

TEST_F(GameListTest, CommentsFollowTheSelectionAndEveryKeystrokeApplies) {
  show({game("A", "a.gb", "64", "Rating 1"), game("B", "b.gb", "32", "Rating 2"), game("C", "c.gb")});
  select({1});
  EXPECT_EQ(test::child<QComboBox>(pane, "comComment")->currentText(), "Rating 2");
  select({0, 2});
  // A holds "Rating 1" and C holds nothing; with both selected the box starts empty, so the first
  // letter typed replaces the comments instead of extending one.
  EXPECT_EQ(test::child<QComboBox>(pane, "comComment")->currentText(), "");
  QLineEdit* box = test::child<QComboBox>(pane, "comComment")->lineEdit();
  const QString word = "Classic";
  for (int i = 1; i <= word.size(); ++i) {
    typeText(box, word.mid(i - 1, 1));
    // After i keys both selected records hold the first i letters, "C", then "Cl", and so on;
    // nothing waits for Enter or for the focus to leave.
    for (int record : {0, 2}) EXPECT_EQ(pane->gameRecords[static_cast<size_t>(record)].record.comment, word.left(i));
  }
  EXPECT_EQ(pane->gameRecords[1].record.comment, "Rating 2");
  EXPECT_EQ(column(8), (QStringList{"Classic", "Rating 2", "Classic"}));
  // Choosing an item of the box applies it as well.
  select({1});
  test::child<QComboBox>(pane, "comComment")->setCurrentIndex(4);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // signal is emitted by hand.
  test::child<QComboBox>(pane, "comComment")->activated(4);
  EXPECT_EQ(pane->gameRecords[1].record.comment, "Rating 5");

  // A locked box takes no typing but still shows the comment.
  test::child<QComboBox>(pane, "comComment")->setEnabled(false);
  typeText(box, "x");
  EXPECT_EQ(pane->gameRecords[1].record.comment, "Rating 5");
  select({0});
  EXPECT_EQ(test::child<QComboBox>(pane, "comComment")->currentText(), "Classic");

  // The comments reach the cache file when the pane goes.
  pane.reset();
  // Read back into a separate cache object, so the comments can only have come from the file.
  GameCache saved;
  saved.loadFromFile(cacheFile());
  GameRecord a, c;
  ASSERT_TRUE(saved.find("a.gb", a));
  ASSERT_TRUE(saved.find("c.gb", c));
  EXPECT_EQ(a.comment, "Classic");
  EXPECT_EQ(c.comment, "Classic");
}

TEST_F(GameListTest, TheCommentBoxTakesNothingTheCacheFileCannotHold) {
  show({game("A", "a.gb")});
  QLineEdit* box = test::child<QComboBox>(pane, "comComment")->lineEdit();
  // Typed in three separate steps, so a refused character cannot take accepted ones with it. The é
  // fits into one byte and stays; the next character and the tab are dropped.
  typeText(box, QString::fromUtf8("ok\xC3\xA9"));
  typeText(box, QString::fromUtf8("\xE6\x97\xA5"));  // beyond one byte
  typeText(box, "\t");
  EXPECT_EQ(pane->gameRecords[0].record.comment, QString::fromUtf8("ok\xC3\xA9"));
}

TEST_F(GameListTest, ACommentForAGameTheCacheLacksIsAnErrorAndStops) {
  show({game("A", "a.gb"), game("B", "b.gb")});
  // The records stay in the list while the cache forgets them, which is the state that makes a
  // comment edit fail.
  pane->gameCache.clear();
  select({0, 1});
  typeText(test::child<QComboBox>(pane, "comComment")->lineEdit(), "x");
  // Two games are selected but there is one error: the first failure ends the loop. Neither record
  // changes, so list and cache do not drift apart.
  EXPECT_EQ(answers.errors(), QStringList{"bad idx for TGameCache.setItem"});
  EXPECT_EQ(pane->gameRecords[0].record.comment, "");
  EXPECT_EQ(pane->gameRecords[1].record.comment, "");
}

TEST_F(GameListTest, ReadingADirectory) {
  QTemporaryDir dir;
  writeFile(dir.filePath("tetris.gb"), gameRom("TETRIS").data());
  writeFile(dir.filePath("dx.gbc"), gameRom("DX").colour(0x80).data());
  writeFile(dir.filePath("sgb.gb"), gameRom("SGB").sgb(0x03).data());
  writeFile(dir.filePath("notes.txt"), "hello");
  std::vector<std::pair<MessageColour, QString>> messages;
  pane->onStatusMessage = [&](MessageColour c, const QString& t) { messages.emplace_back(c, t); };
  pane->show();
  pane->readDirectory(dir.path());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], std::make_pair(kMessageProgress, QString("Reading Directory...")));
  // Four files are in the directory; notes.txt is not counted as a game.
  EXPECT_EQ(messages[1], std::make_pair(kMessageProgress, QString("0 read from cache, 3 new games.")));
  EXPECT_EQ(pane->currentDirectory, dir.path());
  EXPECT_EQ(test::child<QLabel>(pane, "lblGameSize")->text(), "0 roms selected of 3. Size: 0K");
  // The dialog shown during the read must not be left behind as a top-level window.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<PleaseWaitDialog*>(w), nullptr);
  QStringList names = column(0);
  // Sorted before comparing, so the test does not rely on the order in which the directory gives
  // its files.
  names.sort();
  EXPECT_EQ(names, (QStringList{"DX", "SGB", "TETRIS"}));
  for (int row = 0; row < pane->model()->rowCount(); ++row) {
    const QString name = column(0)[row];
    const int image = pane->model()->data(pane->model()->index(row, 0), GameListModel::ImageIndexRole).toInt();
    // Picture 1 marks a colour game, 2 a Super Game Boy game and 0 any other.
    EXPECT_EQ(image, name == "DX" ? 1 : name == "SGB" ? 2 : 0) << name.toStdString();
  }

  messages.clear();
  pane->readDirectory(dir.path());
  // The files are unchanged since the first read, so all three records come from the cache and no
  // game counts as new.
  EXPECT_EQ(messages[1].second, "3 read from cache, 0 new games.");

  // Clear Cache reads again: comments are gone and the games count as new.
  pane->gameCache.setItem("tetris.gb", 8, "Classic");
  pane->clearCacheAndReread();
  EXPECT_EQ(messages.back().second, "0 read from cache, 3 new games.");
  EXPECT_FALSE(column(8).contains("Classic"));
}

TEST_F(GameListTest, DragSourcesAndThePathsTheyGive) {
  QTemporaryDir a, b;
  // Leaves ROM.GB in the cache, so the second directory offers a file whose name differs only in
  // case.
  writeFile(a.filePath("ROM.GB"), gameRom("UPPER").colour(0x80).data());
  pane->readDirectory(a.path());
  writeFile(b.filePath("rom.gb"), gameRom("LOWER").data());
  writeFile(b.filePath("other.gb"), gameRom("OTHER").sgb(0x03).romSizeCode(2).data());
  pane->readDirectory(b.path());
  pane->sortByColumn(1);  // File Name, ascending: other.gb, rom.gb
  select({0, 1});

  // The selection is made once, in the first style, and has to survive each change of view; the
  // games come in row order, whichever view is the drag source.
  for (ViewStyle style : {ViewStyle::Details, ViewStyle::LargeIcons, ViewStyle::List}) {
    SCOPED_TRACE(int(style));
    pane->setViewStyle(style);
    auto games = gamesFromDragSource(pane->shownView());
    ASSERT_TRUE(games.has_value());
    ASSERT_EQ(games->size(), 2u);
    EXPECT_EQ((*games)[0].caption, "OTHER");
    EXPECT_EQ((*games)[0].imageIndex, 2);
    // Size code 2 in the header means 32K doubled twice: 32, 64, 128.
    EXPECT_EQ((*games)[0].gameSize, "128");
    EXPECT_EQ((*games)[0].path, b.filePath("other.gb"));
    EXPECT_EQ((*games)[1].caption, "LOWER");  // another file than the cached ROM.GB: read again
    EXPECT_EQ((*games)[1].fileName, "rom.gb");
    EXPECT_EQ((*games)[1].path, b.filePath("rom.gb"));
    EXPECT_TRUE(QFile::exists((*games)[1].path));
  }
  EXPECT_EQ(pane->shownView(), pane->iconView());
  // The object name moves to whichever view is shown, so a lookup by name finds the visible one
  // and not the hidden report view.
  EXPECT_EQ(pane->findChild<QAbstractItemView*>("lviewGames"), pane->shownView());

  QListView foreign;
  try {
    // A list view outside a game list pane raises an error, while a widget that is no list view,
    // or no widget at all, gives an empty optional.
    gamesFromDragSource(&foreign);
    ADD_FAILURE() << "no error";
  } catch (const QuelmixError& e) {
    EXPECT_STREQ(e.what(), "Item dragged from a non TfrmGames");
  }
  QPushButton button;
  EXPECT_FALSE(gamesFromDragSource(&button).has_value());
  EXPECT_FALSE(gamesFromDragSource(nullptr).has_value());
  select({});
  // The pane's own list with nothing selected is still a valid source: the optional holds a value,
  // a list of no games.
  EXPECT_TRUE(gamesFromDragSource(pane->shownView())->empty());
}

TEST_F(GameListTest, ViewStylesAndTheirSetting) {
  QTemporaryDir dir;
  SettingsFile settings(dir.filePath("settings.ini"));
  struct Case {
    int stored;
    QAction* checked;
    QListView::ViewMode mode;
  };
  pane->loadSettings(settings);  // nothing stored: report
  EXPECT_TRUE(test::child<QAction>(pane, "Details1")->isChecked());
  EXPECT_EQ(pane->shownView(), pane->reportView());
  test::child<QAction>(pane, "LargeIcons1")->trigger();
  EXPECT_EQ(pane->viewStyle(), ViewStyle::LargeIcons);
  EXPECT_EQ(pane->iconView()->viewMode(), QListView::IconMode);
  EXPECT_EQ(pane->shownView(), pane->iconView());
  pane->saveSettings(settings);
  // The style is stored as its number, 0 for large icons; 3, written further down, is the report.
  EXPECT_EQ(settings.readString("GAMELIST", "VIEWSTYLE", ""), "0");
  test::child<QAction>(pane, "List1")->trigger();
  // List and small icons share QListView's ListMode and differ in flow: List fills columns
  // downwards, small icons fill rows from the left.
  EXPECT_EQ(pane->iconView()->flow(), QListView::TopToBottom);
  test::child<QAction>(pane, "SmallIcons1")->trigger();
  EXPECT_EQ(pane->iconView()->flow(), QListView::LeftToRight);
  EXPECT_EQ(pane->iconView()->viewMode(), QListView::ListMode);

  settings.writeInteger("GAMELIST", "VIEWSTYLE", 3);
  pane->loadSettings(settings);
  EXPECT_TRUE(test::child<QAction>(pane, "Details1")->isChecked());
  EXPECT_EQ(pane->shownView(), pane->reportView());
  // 7 matches no style, so after loading none of the four menu items is ticked.
  settings.writeInteger("GAMELIST", "VIEWSTYLE", 7);
  pane->loadSettings(settings);
  for (const char* item : {"LargeIcons1", "SmallIcons1", "List1", "Details1"})
    EXPECT_FALSE(test::child<QAction>(pane, item)->isChecked()) << item;
}

// In every style each name is shown whole: the place an item is given holds what its name and
// picture need, however short the first name is.
TEST_F(GameListTest, EveryStyleShowsWholeNames) {
  show({game("ABC", "a.gb", "32", ""), game("SUPER MARIO LAND", "s.gb", "64", ""),
        game("WWWWWWWWWWWWWWWW", "w.gb", "32", "")});
  pane->resize(700, 400);
  pane->show();
  for (ViewStyle style : {ViewStyle::LargeIcons, ViewStyle::SmallIcons, ViewStyle::List}) {
    SCOPED_TRACE(int(style));
    pane->setViewStyle(style);
    // Item positions are worked out again after a change of style, so pending events run before
    // visualRect is asked.
    QCoreApplication::processEvents();
    QListView* view = pane->iconView();
    // Built by hand to match how each style draws: picture above wrapped, centred text for large
    // icons, picture left of the text for the others. The delegate's size hint for these options
    // is the least room an item needs.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.decorationSize = view->iconSize();
    option.decorationPosition = style == ViewStyle::LargeIcons ? QStyleOptionViewItem::Top : QStyleOptionViewItem::Left;
    option.features = style == ViewStyle::LargeIcons ? QStyleOptionViewItem::WrapText : QStyleOptionViewItem::None;
    option.displayAlignment =
        style == ViewStyle::LargeIcons ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter;
    for (int row = 0; row < pane->model()->rowCount(); ++row) {
      const QModelIndex index = pane->model()->index(row, 0);
      const QSize needed = view->itemDelegate()->sizeHint(option, index);
      const QRect given = view->visualRect(index);
      EXPECT_GE(given.width(), needed.width()) << index.data().toString().toStdString();
      EXPECT_GE(given.height(), needed.height()) << index.data().toString().toStdString();
    }
  }
}

TEST(GameListCacheFile, ADamagedCacheIsReportedAndTheEntriesBeforeTheFaultAreKept) {
  QFile::remove(cacheFile());
  writeFile(cacheFile(), "2\r\nA.GB\r\n1\r\nkept\r\nB.GB\r\nX\r\n");
  ScriptedDialogs answers;
  {
    // The inner scope makes the pane go before the file is checked, as its destruction rewrites
    // the cache. The dialogs are declared outside, so they outlive it.
    GameListPane pane;
    ASSERT_EQ(answers.errors().size(), 1);
    EXPECT_TRUE(answers.errors()[0].startsWith("gbcache.ini line 6: the number of fields of an entry was expected"))
        << answers.errors()[0].toStdString();
    EXPECT_EQ(pane.gameCache.count(), 1);
    // The error does not cut the construction short: the list still has all its columns.
    EXPECT_EQ(pane.model()->columnCount(), 9);
  }
  // The rewritten file counts only the entry that was kept, so the number at the top falls from 2
  // to 1.
  EXPECT_EQ(test::readFile(cacheFile()).toStdString(), "1\r\nA.GB\r\n1\r\nkept\r\n");
  EXPECT_TRUE(QFile::exists(cacheFile() + ".bad"));
  QFile::remove(cacheFile());
  QFile::remove(cacheFile() + ".bad");
}

}  // namespace
}  // namespace quelmix
