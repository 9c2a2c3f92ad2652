/*
 * Drives the game list form and the builder form together, checking what a drag or double click
 * leaves in the builder's list. SetUp writes three small ROMs to the temporary folder, joins the
 * two forms and has the game list read that folder. Each test then selects rows, drops them on
 * some part of the builder, and compares the resulting entries and the total label. The selection
 * must be made before the drop, since it decides what is carried over.
 */
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <QFileInfo>

#include "library/GameListModel.h"
#include "library/UfrmGames.h"
#include "multibuild/GuiMultiListView.h"
#include "multibuild/MultiBuildFixture.h"
#include "multibuild/UfrmMultiBuild.h"
#include "support/GameDropDriver.h"
#include "support/RomBuilder.h"
#include "support/ScriptedDialogs.h"

namespace quelmix::testing {
namespace {

using quelmix::test::RomBuilder;
using quelmix::test::ScriptedDialogs;

// Games dragged (or double-clicked) from the real game list into the builder.
class GameDrop : public MultiBuildTest {
protected:
  void SetUp() override {
    // code 2: 128 KB, code 3: 256 KB; colour and Super Game Boy pictures
    RomBuilder().Title("ALPHA").RomSizeCode(2).Write(dir_.path(), "alpha.gb");
    RomBuilder().Title("BRAVO").RomSizeCode(3).Colour(0x80).Write(dir_.path(), "bravo.gbc");
    RomBuilder().Title("CHARLIE").RomSizeCode(2).Sgb(0x03).Write(dir_.path(), "charlie.gb");
    // The double click test calls games_ alone, so this pointer is its way to the builder.
    games_.MultiBuild = &builder_;
    games_.ReadDirectory(dir_.path());
    ASSERT_EQ(games_.Model()->rowCount(), 3);
  }
  // Looks rows up by exact, case-sensitive caption, so tests need not know how the list sorts.
  // Gives -1 when nothing matches.
  int Row(const QString& caption) const {
    for (int row = 0; row < games_.Model()->rowCount(); ++row)
      if (games_.Model()->index(row, 0).data().toString() == caption) return row;
    return -1;
  }
  // Leaves all rows selected, and the drop that follows relies on that.
  std::vector<DraggedGame> All() {
    games_.lviewReport->selectAll();
    return games_.SelectedGames();
  }
  // Clears first, then adds row by row, so exactly the given rows end up selected.
  void Select(std::initializer_list<int> rows) {
    auto* selection = games_.lviewReport->selectionModel();
    selection->clearSelection();
    for (int row : rows) selection->select(games_.Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QStringList Captions() const {
    QStringList out;
    for (const MultiEntry& e : builder_.lviewGBExchange->Entries()) out << e.caption;
    return out;
  }

  // Declared first, so it is constructed before both forms and destroyed after them.
  ScriptedDialogs dialogs_;
  TfrmGames games_;
  TfrmMultiBuild builder_;
};

TEST_F(GameDrop, SelectedGamesComeInListOrderWithTheirSizesPicturesAndPaths) {
  const std::vector<DraggedGame> listed = All();  // every game, in the game list's order
  // Asserted, not expected, because the loop below indexes three elements.
  ASSERT_EQ(listed.size(), 3u);
  DragAndDrop(builder_.lviewGBExchange->ReportView(), games_.lviewGames);
  const MultiEntries entries = builder_.lviewGBExchange->Entries();
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(entries[i], (MultiEntry{listed[i].caption, listed[i].imageIndex,
                                      {listed[i].gameSize, listed[i].path, listed[i].fileSize}}));
  const auto entry = [&](const char* caption) { return entries[size_t(builder_.lviewGBExchange->FindCaption(caption))]; };
  // The third sub-item: the file's size in KB as the list read it, which a build checks.
  const auto kb = [&](const char* name) { return QString::number(QFileInfo(Path(name)).size() / 1024); };
  EXPECT_EQ(entry("BRAVO"), (MultiEntry{"BRAVO", 1, {"256", Path("bravo.gbc"), kb("bravo.gbc")}}));
  EXPECT_EQ(entry("CHARLIE"), (MultiEntry{"CHARLIE", 2, {"128", Path("charlie.gb"), kb("charlie.gb")}}));
  EXPECT_EQ(entry("ALPHA"), (MultiEntry{"ALPHA", 0, {"128", Path("alpha.gb"), kb("alpha.gb")}}));
  // 32 KB menu + 128 + 256 + 128 = 544, and 2048 - 544 = 1504.
  EXPECT_EQ(builder_.lblTotal->text(), "Menu + 3 roms. 544K. 1504K left.");
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(GameDrop, SameGameOnceWhateverTheLetterCase) {
  Select({Row("ALPHA")});
  DragAndDrop(builder_.ToolBar1, games_.lviewGames);
  DragAndDrop(builder_.tbtnBuild, games_.lviewGames);
  EXPECT_EQ(Captions(), QStringList{"ALPHA"});

  // This alpha has another path and size code, so the caption alone makes it a duplicate. The
  // entry added first keeps its spelling.
  QTemporaryDir other;
  RomBuilder().Title("alpha").RomSizeCode(1).Write(other.path(), "Alpha-again.gb");
  RomBuilder().Title("DELTA").RomSizeCode(1).Write(other.path(), "delta.gb");
  games_.ReadDirectory(other.path());
  games_.lviewReport->selectAll();
  games_.lviewGamesDblClick();  // the double click adds exactly as a drop does
  QApplication::processEvents();
  EXPECT_EQ(Captions(), (QStringList{"ALPHA", "DELTA"}));
}

TEST_F(GameDrop, NothingSelectedAddsNothingButRecounts) {
  // A text no recount produces, so an untouched label would show.
  builder_.lblTotal->setText("stale");
  games_.lviewReport->clearSelection();
  DragAndDrop(builder_.pnlClient, games_.lviewGames);
  EXPECT_TRUE(Captions().isEmpty());
  EXPECT_EQ(builder_.lblTotal->text(), "0 roms. 0K. 2048K left.");
}

}  // namespace
}  // namespace quelmix::testing
