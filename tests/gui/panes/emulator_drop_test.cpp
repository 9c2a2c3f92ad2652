/*
 * Drops a selection of three generated games from a real game list onto an emulator pane and
 * checks the messages, the error dialogs and the argument each started program receives. SetUp
 * fills the list from a directory, selects every row and keeps the expected games in listed_,
 * against which the tests compare. Messages are compared as soon as the drop returns, while the
 * programs run as processes of their own and their records have to be waited for.
 */
#include <QFile>
#include <QTableView>
#include <algorithm>
#include <gtest/gtest.h>

#include "gui/ChildWidget.h"
#include "support/EmulatorFixture.h"
#include "gui/panes/EmulatorPane.h"
#include "core/library/GameListModel.h"
#include "gui/panes/GameListPane.h"
#include "support/GameDropDriver.h"
#include "support/RomBuilder.h"

namespace quelmix::testing {
namespace {

using quelmix::test::RomBuilder;

// Games dragged from the real game list onto the emulator pane.
class EmulatorGameDrop : public EmulatorTest {
protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    for (const char* title : {"ALPHA", "BRAVO", "CHARLIE"})
      RomBuilder().title(title).write(path("roms"), QString(title).toLower() + " game.gb");
    games_.readDirectory(path("roms"));
    games_.reportView()->selectAll();
    listed_ = games_.selectedGames();
    // A fatal failure here keeps the test body from running, so the tests can index listed_
    // without a check.
    ASSERT_EQ(listed_.size(), 3u);
    emulator_pane_.onStatusMessage = [this](MessageColour c, const QString& t) { messages_.push_back({c, t}); };
    emulator_pane_.resize(160, 200);
  }
  QStringList texts() const {
    QStringList out;
    for (const auto& m : messages_) out << m.second;
    return out;
  }
  // Works on a copy and orders the calls by their arguments, so that the comparison does not
  // depend on which process wrote first.
  std::vector<std::vector<QString>> sorted(std::vector<QStringList> calls) const {
    std::vector<std::vector<QString>> out;
    for (const QStringList& c : calls) out.push_back(std::vector<QString>(c.begin(), c.end()));
    std::sort(out.begin(), out.end());
    return out;
  }

  GameListPane games_;
  EmulatorPane emulator_pane_;
  std::vector<DraggedGame> listed_;
  std::vector<std::pair<MessageColour, QString>> messages_;
};

TEST_F(EmulatorGameDrop, EverySelectedGameStartsTheEmulatorOnceInListOrder) {
  const DropOutcome outcome = dragAndDrop(test::child<QWidget>(&emulator_pane_, "Image1"), games_.shownView());
  EXPECT_TRUE(outcome.dropAccepted);
  QStringList running;
  std::vector<std::vector<QString>> expected;
  for (const DraggedGame& g : listed_) {
    running << "Running " + g.caption + ".";
    expected.push_back({g.path});
  }
  EXPECT_EQ(texts(), running);  // each line right before its start; the last game's line stays
  // The emulators run side by side, so the order their records appear in says nothing; each
  // got one argument, its game's path.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted(waitForCalls(3)), expected);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(EmulatorGameDrop, MissingFileStopsTheDropAtThatGame) {
  // With the second of three files gone, the first game has already started and the third is never
  // tried: one message, one call.
  ASSERT_TRUE(QFile::remove(listed_[1].path));
  dragAndDrop(emulator_pane_.clientArea, games_.shownView());
  EXPECT_EQ(dialogs_.errors(), QStringList{"File: " + listed_[1].path + " not found."});
  EXPECT_EQ(texts(), QStringList{"Running " + listed_[0].caption + "."});
  EXPECT_EQ(waitForCalls(1), (std::vector<QStringList>{{listed_[0].path}}));
}

TEST_F(EmulatorGameDrop, NoEmulatorChosenStartsNothing) {
  options().emulatorFileName.clear();
  dragAndDrop(test::child<QWidget>(&emulator_pane_, "Image1"), games_.shownView());
  // One message per dragged game: unlike a missing file, an unset emulator does not end the drop.
  EXPECT_EQ(texts(), QStringList(3, "Emulator EXE not set. Set it in the options menu."));
  EXPECT_TRUE(records().isEmpty());
}

}  // namespace
}  // namespace quelmix::testing
