/*
 * Drives the real game list and the multi-game builder together and checks what a drop leaves in
 * the builder. Set-up writes three small ROMs, reads them into the game list and joins the panes
 * through onDropOnMultiGame, which hands the drag's source to dropGames. The tests select rows,
 * drop them on different parts of the builder, then read back its entries and its total label.
 * What is dropped depends on the selection at that moment, so selecting comes before the drag.
 */
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <QFileInfo>

#include "gui/ChildWidget.h"
#include "core/library/GameListModel.h"
#include "gui/panes/GameListPane.h"
#include "gui/panes/MultiGameListView.h"
#include "support/MultiBuildFixture.h"
#include "gui/panes/MultiGamePane.h"
#include "support/GameDropDriver.h"
#include "support/RomBuilder.h"
#include "support/ScriptedDialogs.h"

namespace quelmix::testing {
namespace {

using quelmix::test::RomBuilder;
using quelmix::test::ScriptedDialogs;

// Games dragged (or double-clicked) from the real game list into the builder.
class MultiGameDropTest : public MultiBuildTest {
protected:
  void SetUp() override {
    // code 2: 128 KB, code 3: 256 KB; colour and Super Game Boy pictures
    RomBuilder().title("ALPHA").romSizeCode(2).write(dir_.path(), "alpha.gb");
    RomBuilder().title("BRAVO").romSizeCode(3).colour(0x80).write(dir_.path(), "bravo.gbc");
    RomBuilder().title("CHARLIE").romSizeCode(2).sgb(0x03).write(dir_.path(), "charlie.gb");
    games_.onDropOnMultiGame = [this](QObject* source) { builder_.dropGames(source); };
    games_.readDirectory(dir_.path());
    ASSERT_EQ(games_.model()->rowCount(), 3);
  }
  // Gives -1 when no row has the caption; the comparison is case-sensitive.
  int row(const QString& caption) const {
    for (int row = 0; row < games_.model()->rowCount(); ++row)
      if (games_.model()->index(row, 0).data().toString() == caption) return row;
    return -1;
  }
  // Leaves every row selected as a side effect, and the first test's drag relies on that.
  std::vector<DraggedGame> all() {
    games_.reportView()->selectAll();
    return games_.selectedGames();
  }
  // Clears first, so the selection is just these rows and not an addition to an earlier one.
  void select(std::initializer_list<int> rows) {
    auto* selection = games_.reportView()->selectionModel();
    selection->clearSelection();
    for (int row : rows)
      selection->select(games_.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QStringList captions() const {
    QStringList out;
    for (const MultiEntry& e : test::child<MultiGameListView>(&builder_, "lviewGBExchange")->entries())
      out << e.caption;
    return out;
  }

  // Declared before the panes, so it is constructed ahead of them and destroyed after them.
  ScriptedDialogs dialogs_;
  GameListPane games_;
  MultiGamePane builder_;
};

TEST_F(MultiGameDropTest, SelectedGamesComeInListOrderWithTheirSizesPicturesAndPaths) {
  const std::vector<DraggedGame> listed = all();  // every game, in the game list's order
  ASSERT_EQ(listed.size(), 3u);
  dragAndDrop(test::child<MultiGameListView>(&builder_, "lviewGBExchange")->reportView(), games_.shownView());
  const MultiEntries entries = test::child<MultiGameListView>(&builder_, "lviewGBExchange")->entries();
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(entries[i],
              (MultiEntry{
                  listed[i].caption, listed[i].imageIndex, {listed[i].gameSize, listed[i].path, listed[i].fileSize}}));
  // The position found is used as an index unchecked, so the caption must be in the list.
  const auto entry = [&](const char* caption) {
    return entries[size_t(test::child<MultiGameListView>(&builder_, "lviewGBExchange")->findCaption(caption))];
  };
  // The third sub-item: the file's size in KB as the list read it, which a build checks.
  const auto kb = [&](const char* name) { return QString::number(QFileInfo(path(name)).size() / 1024); };
  // Size code 3 is 32 KB doubled three times, 256 KB. The picture index is 1 for the colour game,
  // 2 for the Super Game Boy one and 0 for the plain one.
  EXPECT_EQ(entry("BRAVO"), (MultiEntry{"BRAVO", 1, {"256", path("bravo.gbc"), kb("bravo.gbc")}}));
  EXPECT_EQ(entry("CHARLIE"), (MultiEntry{"CHARLIE", 2, {"128", path("charlie.gb"), kb("charlie.gb")}}));
  EXPECT_EQ(entry("ALPHA"), (MultiEntry{"ALPHA", 0, {"128", path("alpha.gb"), kb("alpha.gb")}}));
  // The menu takes 32K: 32 + 128 + 256 + 128 = 544, and 2048 - 544 = 1504.
  EXPECT_EQ(test::child<QLabel>(&builder_, "lblTotal")->text(), "Menu + 3 roms. 544K. 1504K left.");
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(MultiGameDropTest, SameGameOnceWhateverTheLetterCase) {
  select({row("ALPHA")});
  dragAndDrop(test::child<QToolBar>(&builder_, "ToolBar1"), games_.shownView());
  // Dropping the same selection again, now on a button inside the tool bar, must add no second
  // ALPHA.
  dragAndDrop(test::child<QToolButton>(&builder_, "tbtnBuild"), games_.shownView());
  EXPECT_EQ(captions(), QStringList{"ALPHA"});

  QTemporaryDir other;
  // Another file of another size, 64 KB instead of 128, yet the title differs only in case, so it
  // counts as the game already listed. DELTA shows that the rest of the selection still gets in.
  RomBuilder().title("alpha").romSizeCode(1).write(other.path(), "Alpha-again.gb");
  RomBuilder().title("DELTA").romSizeCode(1).write(other.path(), "delta.gb");
  games_.readDirectory(other.path());
  games_.reportView()->selectAll();
  games_.addSelectedToMultiGameList();  // the double click adds exactly as a drop does
  QApplication::processEvents();
  EXPECT_EQ(captions(), (QStringList{"ALPHA", "DELTA"}));
}

TEST_F(MultiGameDropTest, NothingSelectedAddsNothingButRecounts) {
  // A text the pane would not write itself, so the check at the end proves the label was
  // recounted.
  test::child<QLabel>(&builder_, "lblTotal")->setText("stale");
  games_.reportView()->clearSelection();
  dragAndDrop(builder_.clientArea, games_.shownView());
  EXPECT_TRUE(captions().isEmpty());
  // With no games the menu's 32K is not counted either.
  EXPECT_EQ(test::child<QLabel>(&builder_, "lblTotal")->text(), "0 roms. 0K. 2048K left.");
}

}  // namespace
}  // namespace quelmix::testing
