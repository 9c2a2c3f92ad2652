/*
 * Checks the emulator pane on its own: what runEmulator hands to the started program, what it
 * reports when something is missing or fails, and which drag sources the pane accepts. A missing
 * ROM raises an exception, while trouble with the emulator itself becomes a status message
 * collected in messages_. Started programs leave records under calls/, which the tests wait for
 * and delete between rounds.
 */
#include <QGroupBox>
#include <QListView>
#include <QPushButton>
#include <gtest/gtest.h>

#include "gui/ChildWidget.h"
#include "support/EmulatorFixture.h"
#include "core/emulator/EmulatorLaunch.h"
#include "gui/panes/EmulatorPane.h"
#include "support/GameDropDriver.h"

namespace quelmix::testing {
namespace {

class EmulatorPaneTest : public EmulatorTest {
protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    pane_.onStatusMessage = [this](MessageColour c, const QString& t) { messages_.push_back({c, t}); };
    pane_.resize(160, 200);
  }
  std::vector<std::pair<MessageColour, QString>> messages_;
  EmulatorPane pane_;
};

// No program here splits its own command line: quoted or not, the path is one argument.
TEST_F(EmulatorPaneTest, RunsTheEmulatorWithThePathAsOneArgumentWhateverTheQuotesAnswer) {
  // The spaces in the name would show up as extra arguments if the path were split anywhere.
  const QString rom = romFile("Super Mario Land.gb");
  for (bool quotes : {true, false}) {
    SCOPED_TRACE(quotes ? "quotes" : "no quotes");
    // Without this the record of the first round would still be there in the second and could
    // satisfy waitForCalls(1).
    for (const QString& done : records()) QFile::remove(path("calls/" + done));
    messages_.clear();
    options().emulatorIncludeQuotes = quotes;
    pane_.runEmulator(rom, "SUPER MARIOLAND");
    EXPECT_EQ(waitForCalls(1), (std::vector<QStringList>{{rom}}));
    EXPECT_EQ(messages_,
              (std::vector<std::pair<MessageColour, QString>>{{kMessageProgress, "Running SUPER MARIOLAND."}}));
  }
}

TEST_F(EmulatorPaneTest, HostileFileNameReachesTheEmulatorAsData) {
  // The name closes a quote, ends a command and holds both forms of command substitution. If a
  // shell read it, touch would create "pwned" or "x".
  const QString hostile = romFile("a b\"; $(touch pwned) `touch x`.gb");
  // Files made under a relative name by a child of this process would land in roms, one of the two
  // places searched below.
  QDir::setCurrent(path("roms"));
  for (bool quotes : {true, false}) {
    for (const QString& done : records()) QFile::remove(path("calls/" + done));
    options().emulatorIncludeQuotes = quotes;
    pane_.runEmulator(hostile, "EVIL");
    EXPECT_EQ(waitForCalls(1), (std::vector<QStringList>{{hostile}})) << quotes;
  }
  for (const char* made : {"pwned", "x"}) {
    EXPECT_FALSE(QFile::exists(path("roms/") + made)) << made;
    EXPECT_FALSE(QFile::exists(path(made))) << made;
  }
}

// An emulator that refuses what it is given ends at once with an error status: the pane does
// not leave "Running" standing as if it ran.
TEST_F(EmulatorPaneTest, EmulatorThatEndsAtOnceWithAnErrorIsReported) {
  const QString refusing = path("refusing.sh");
  // The script starts properly and then exits with status 2, so the error has to come from how the
  // process ended, not from a failed start.
  writeFile(refusing, "#!/bin/sh\necho 'usage: refusing ROM' >&2\nexit 2\n");
  // Without the execute permission the start itself would fail, which is a different case.
  QFile::setPermissions(refusing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  options().emulatorFileName = refusing;
  pane_.runEmulator(romFile("a.gb"), "A");
  // The second message depends on the process ending, so it is waited for; the wait gives only the
  // count, and the texts are compared next.
  EXPECT_TRUE(waitFor([&] { return messages_.size() == 2; }));
  EXPECT_EQ(messages_, (std::vector<std::pair<MessageColour, QString>>{
                           {kMessageProgress, "Running A."},
                           {kMessageError, "Could not run emulator. Check emulator filename in settings menu."}}));
}

TEST_F(EmulatorPaneTest, MissingRomOrEmulatorIsReported) {
  const QString gone = path("roms/gone.gb");
  try {
    pane_.runEmulator(gone, "GONE");
    FAIL() << "a missing ROM must end the drop";
  } catch (const std::exception& e) {
    EXPECT_EQ(e.what(), ("File: " + gone + " not found.").toStdString());
  }

  const QString rom = romFile("a.gb");
  options().emulatorFileName.clear();
  // Called twice to show that the message comes every time, not only once.
  pane_.runEmulator(rom, "A");
  pane_.runEmulator(rom, "A");
  const std::pair<MessageColour, QString> notSet{kMessageError, "Emulator EXE not set. Set it in the options menu."};
  EXPECT_EQ(messages_, (std::vector<std::pair<MessageColour, QString>>{notSet, notSet}));

  messages_.clear();
  // A name is set but no such program exists: "Running" is posted before the start is tried, and
  // the error is there when runEmulator returns.
  options().emulatorFileName = path("no-such-emulator");
  pane_.runEmulator(rom, "A");
  EXPECT_EQ(messages_, (std::vector<std::pair<MessageColour, QString>>{
                           {kMessageProgress, "Running A."},
                           {kMessageError, "Could not run emulator. Check emulator filename in settings menu."}}));
  EXPECT_TRUE(records().isEmpty());
}

TEST_F(EmulatorPaneTest, TakesEveryDragAndIgnoresWhatIsNotAListView) {
  QPushButton button("not a list");
  for (QWidget* target : {pane_.clientArea, test::child<QWidget>(&pane_, "Image1")}) {
    const DropOutcome outcome = dragAndDrop(target, &button);
    EXPECT_TRUE(outcome.enterAccepted && outcome.moveAccepted && outcome.dropAccepted)
        << target->objectName().toStdString();
    // A null source stands for a drag that began outside this program, where Qt has no source
    // widget to give.
    EXPECT_TRUE(dragAndDrop(target, nullptr).dropAccepted);  // a file from another program
  }
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(EmulatorPaneTest, ListViewOfAnotherPaneIsRefused) {
  QListView foreign;
  // A list view is the right kind of source but belongs to no game list, so the refusal is an
  // error dialog and no status message.
  dragAndDrop(test::child<QWidget>(&pane_, "Image1"), &foreign);
  EXPECT_EQ(dialogs_.errors(), QStringList{"Item dragged from a non TfrmGames"});
  EXPECT_TRUE(messages_.empty());
}

TEST_F(EmulatorPaneTest, PictureFillsThePanel) {
  pane_.show();
  // Lets the pending show and layout events run; before that the geometry is not final.
  QApplication::processEvents();
  EXPECT_EQ(test::child<QWidget>(&pane_, "Image1")->geometry(), pane_.clientArea->rect());
  EXPECT_EQ(pane_.groupFrame->title(), "Emulator. Drag game to play.");
}

}  // namespace
}  // namespace quelmix::testing
