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
  // The pane is already built when this runs, and tests change the options later still, so they
  // rely on RunEmulator reading the options at each call.
  void SetUp() override {
    EmulatorTest::SetUp();
    pane_.OnStatusMessage = [this](MsgColour c, const QString& t) { messages_.push_back({c, t}); };
    pane_.resize(160, 200);
  }
  // Declared before the pane, so it is destroyed after it: the callback has a live list for as
  // long as the pane exists.
  std::vector<std::pair<MsgColour, QString>> messages_;
  TfrmEmulator pane_;
};

// No program here splits its own command line: quoted or not, the path is one argument.
TEST_F(EmulatorPane, RunsTheEmulatorWithThePathAsOneArgumentWhateverTheQuotesAnswer) {
  const QString rom = Rom("Super Mario Land.gb");
  for (bool quotes : {true, false}) {
    SCOPED_TRACE(quotes ? "quotes" : "no quotes");
    // A record left from the first round would satisfy WaitForCalls(1) at once and add a second
    // entry to its result.
    for (const QString& done : Records()) QFile::remove(Path("calls/" + done));
    messages_.clear();
    Options().EmulatorIncludeQuotes = quotes;
    pane_.RunEmulator(rom, "SUPER MARIOLAND");
    EXPECT_EQ(WaitForCalls(1), (std::vector<QStringList>{{rom}}));
    EXPECT_EQ(messages_, (std::vector<std::pair<MsgColour, QString>>{{clMsgProgress, "Running SUPER MARIOLAND."}}));
  }
}

TEST_F(EmulatorPane, HostileFileNameReachesTheEmulatorAsData) {
  const QString hostile = Rom("a b\"; $(touch pwned) `touch x`.gb");
  // A shell that ran part of the name would create its files relative to the current folder, so
  // that is set to one the checks below look in. TearDown restores it.
  QDir::setCurrent(Path("roms"));
  for (bool quotes : {true, false}) {
    for (const QString& done : Records()) QFile::remove(Path("calls/" + done));
    Options().EmulatorIncludeQuotes = quotes;
    pane_.RunEmulator(hostile, "EVIL");
    EXPECT_EQ(WaitForCalls(1), (std::vector<QStringList>{{hostile}})) << quotes;
  }
  for (const char* made : {"pwned", "x"}) {
    EXPECT_FALSE(QFile::exists(Path("roms/") + made)) << made;
    EXPECT_FALSE(QFile::exists(Path(made))) << made;
  }
}

// An emulator that refuses what it is given ends at once with an error status: the pane does
// not leave "Running" standing as if it ran.
TEST_F(EmulatorPane, EmulatorThatEndsAtOnceWithAnErrorIsReported) {
  const QString refusing = Path("refusing.sh");
  WriteFile(refusing, "#!/bin/sh\necho 'usage: refusing ROM' >&2\nexit 2\n");
  QFile::setPermissions(refusing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  Options().EmulatorFileName = refusing;
  pane_.RunEmulator(Rom("a.gb"), "A");
  // The script's exit is seen only after the start, so the event loop must run until the second
  // message comes, for up to 2000 rounds of about 5 ms.
  EXPECT_TRUE(WaitFor([&] { return messages_.size() == 2; }));
  EXPECT_EQ(messages_, (std::vector<std::pair<MsgColour, QString>>{
                           {clMsgProgress, "Running A."},
                           {clMsgError, "Could not run emulator. Check emulator filename in settings menu."}}));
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
  // The list was not cleared after the missing ROM, so exactly two entries also prove that the
  // exception came without a status line.
  EXPECT_EQ(messages_, (std::vector<std::pair<MsgColour, QString>>{notSet, notSet}));

  messages_.clear();
  Options().EmulatorFileName = Path("no-such-emulator");
  pane_.RunEmulator(rom, "A");
  // Compared without waiting: a program that cannot be started must be reported before RunEmulator
  // returns.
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
  // Lets the pending show and layout events run before the sizes are compared.
  QApplication::processEvents();
  EXPECT_EQ(pane_.Image1->geometry(), pane_.pnlClient->rect());
  EXPECT_EQ(pane_.pnlUnderClient->title(), "Emulator. Drag game to play.");
}

}  // namespace
}  // namespace quelmix::testing
