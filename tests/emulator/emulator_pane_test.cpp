#include <QGroupBox>
#include <QListView>
#include <QPushButton>
#include <gtest/gtest.h>

#include "emulator/EmulatorFixture.h"
#include "emulator/EmulatorLaunch.h"
#include "emulator/UfrmEmulator.h"
#include "support/GameDropDriver.h"

namespace quelmix::testing {
namespace {

class EmulatorPane : public EmulatorTest {
protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    pane_.OnStatusMessage = [this](MsgColour c, const QString& t) { messages_.push_back({c, t}); };
    pane_.resize(160, 200);
  }
  std::vector<std::pair<MsgColour, QString>> messages_;
  TfrmEmulator pane_;
};

TEST_F(EmulatorPane, RunsTheEmulatorWithThePathQuotedOrBare) {
  const QString rom = Rom("Super Mario Land.gb");
  pane_.RunEmulator(rom, "SUPER MARIOLAND");
  ASSERT_EQ(WaitForCalls(1), (std::vector<QStringList>{{rom}}));
  EXPECT_EQ(messages_, (std::vector<std::pair<MsgColour, QString>>{{clMsgProgress, "Running SUPER MARIOLAND."}}));

  QFile::remove(Path("calls/" + Records().first()));
  Options().EmulatorIncludeQuotes = false;
  pane_.RunEmulator(rom, "SUPER MARIOLAND");
  EXPECT_EQ(WaitForCalls(1), (std::vector<QStringList>{rom.split(' ')}));
}

TEST_F(EmulatorPane, HostileFileNameReachesTheEmulatorAsData) {
  const QString hostile = Rom("a b\"; $(touch pwned) `touch x`.gb");
  QDir::setCurrent(Path("roms"));
  pane_.RunEmulator(hostile, "EVIL");
  const auto calls = WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], SplitWindowsCommandLine('"' + hostile + '"'));
  EXPECT_EQ(calls[0].first(), Path("roms/a b;"));
  for (const char* made : {"pwned", "x"}) {
    EXPECT_FALSE(QFile::exists(Path("roms/") + made)) << made;
    EXPECT_FALSE(QFile::exists(Path(made))) << made;
  }
}

TEST_F(EmulatorPane, MissingRomOrEmulatorIsReported) {
  const QString gone = Path("roms/gone.gb");
  try {
    pane_.RunEmulator(gone, "GONE");
    FAIL() << "a missing ROM must end the drop";
  } catch (const std::exception& e) {
    EXPECT_EQ(e.what(), ("File: " + gone + " not found.").toStdString());
  }

  const QString rom = Rom("a.gb");
  Options().EmulatorFileName.clear();
  pane_.RunEmulator(rom, "A");
  pane_.RunEmulator(rom, "A");
  const std::pair<MsgColour, QString> notSet{clMsgError, "Emulator EXE not set. Set it in the options menu."};
  EXPECT_EQ(messages_, (std::vector<std::pair<MsgColour, QString>>{notSet, notSet}));

  messages_.clear();
  Options().EmulatorFileName = Path("no-such-emulator");
  pane_.RunEmulator(rom, "A");
  EXPECT_EQ(messages_, (std::vector<std::pair<MsgColour, QString>>{
                           {clMsgProgress, "Running A."},
                           {clMsgError, "Could not run emulator. Check emulator filename in settings menu."}}));
  EXPECT_TRUE(Records().isEmpty());
}

TEST_F(EmulatorPane, TakesEveryDragAndIgnoresWhatIsNotAListView) {
  QPushButton button("not a list");
  for (QWidget* target : {pane_.pnlClient, pane_.Image1}) {
    const DropOutcome outcome = DragAndDrop(target, &button);
    EXPECT_TRUE(outcome.enterAccepted && outcome.moveAccepted && outcome.dropAccepted) << target->objectName().toStdString();
    EXPECT_TRUE(DragAndDrop(target, nullptr).dropAccepted);  // a file from another program
  }
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(EmulatorPane, ListViewOfAnotherPaneIsRefused) {
  QListView foreign;
  DragAndDrop(pane_.Image1, &foreign);
  EXPECT_EQ(dialogs_.Errors(), QStringList{"Item dragged from a non TfrmGames"});
  EXPECT_TRUE(messages_.empty());
}

TEST_F(EmulatorPane, PictureFillsThePanel) {
  pane_.show();
  QApplication::processEvents();
  EXPECT_EQ(pane_.Image1->geometry(), pane_.pnlClient->rect());
  EXPECT_EQ(pane_.pnlUnderClient->title(), "Emulator. Drag game to play.");
}

}  // namespace
}  // namespace quelmix::testing
