// The cartridge pane with files that are no game or no save of the card's size: it asks before
// flashing a file without the Game Boy logo (No unless the user says Yes), refuses an SRAM file
// of the wrong size before the card is touched, and names the snapshot it took in the history.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>
#include <QDir>
#include <QTemporaryDir>

#include "gui/kit/Dialogs.h"
#include "gui/ChildWidget.h"
#include "core/cart/RomChecks.h"
#include "gui/panes/CartridgePane.h"
#include "link/sim/SimProgrammer.h"
#include "core/common/SharedOptions.h"
#include "support/RomBuilder.h"
#include "support/ScriptedDialogs.h"

namespace quelmix {
namespace {

using test::readFile;
using test::RomBuilder;
using test::writeFile;

// Each test gets a fresh pane on the simulated programmer, with scripted answers in place of real
// dialogs. Closing lines arrive in lines, the notice of a kept snapshot in details, so a test can
// tell a refused load from one that went ahead.
class PaneFiles : public testing::Test {
protected:
  void SetUp() override {
    options() = SharedOptions{};
    options().useSimulator = true;
    pane = std::make_unique<CartridgePane>();
    pane->onStatusMessage = [this](MessageColour, const QString& text) { lines << text; };
    pane->onStatusDetail = [this](MessageColour, const QString& text) { details << text; };
    pane->show();
    pane->simulator().setChip(sim::ChipModel::Flash16Mb);
    // The scripted reply to a yes/no question, No, unless a test queues another in yesNoAnswers.
    answers.yesNoAnswer = false;
  }
  void TearDown() override {
    pane.reset();
    options() = SharedOptions{};
  }
  // The answer must be queued before the click, because the click opens the dialog that takes it.
  // A failed ASSERT leaves only this helper; the test goes on after the call.
  void click(QToolButton* button, const QString& file) {
    answers.fileAnswers << file;
    button->click();
    ASSERT_TRUE(pane->waitIdle(120000));
  }
  // Copies the first size bytes out of the simulator, so a result kept from before an operation
  // stays comparable after it. size must not exceed the chip.
  QByteArray flash(int size) {
    return QByteArray(reinterpret_cast<const char*>(pane->simulator().flash().data()), size);
  }
  QByteArray sram() {
    const auto& sram = pane->simulator().sram();
    return QByteArray(reinterpret_cast<const char*>(sram.data()), qsizetype(sram.size()));
  }
  QString path(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
  test::ScriptedDialogs answers;
  std::unique_ptr<CartridgePane> pane;
  QStringList lines, details;
};

TEST_F(PaneFiles, AFileWithoutTheLogoIsFlashedOnlyWhenTheUserSaysYes) {
  const QString game = RomBuilder().title("ON THE CARD").write(dir.path(), "game.gb");
  click(test::child<QToolButton>(pane, "tbtnRomOpen"), game);
  EXPECT_TRUE(answers.questions.isEmpty()) << "a game is flashed without a question";
  const QByteArray card = flash(32768);
  ASSERT_EQ(card, readFile(game));

  // As long as the game flashed above, 32768 bytes, so its size gives no ground for a refusal and
  // only the absent logo sets it apart.
  const QByteArray save(32768, '\x5A');
  const QString mistake = writeFile(path("game.sav"), save);
  lines.clear();
  click(test::child<QToolButton>(pane, "tbtnRomOpen"), mistake);  // the question's default: No
  ASSERT_EQ(answers.questions.size(), 1);
  EXPECT_EQ(answers.questions[0], noLogoQuestion(mistake));
  EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
  // The 0x5A bytes would show here had the flash begun despite the No.
  EXPECT_EQ(flash(32768), card);

  // A dropped file asks the same.
  DraggedGame dropped;
  dropped.caption = "Mistake";
  dropped.path = mistake;
  pane->flashDroppedGames({dropped});
  ASSERT_TRUE(pane->waitIdle(120000));
  EXPECT_EQ(answers.questions.size(), 2);
  EXPECT_EQ(flash(32768), card);

  // One Yes ahead of the standing No: the same file and button as before now reach the card.
  answers.yesNoAnswers.push_back(true);
  click(test::child<QToolButton>(pane, "tbtnRomOpen"), mistake);
  EXPECT_TRUE(lines.contains("Flashed rom from " + mistake + ".")) << lines.join('\n').toStdString();
  EXPECT_EQ(flash(32768), save);
}

TEST_F(PaneFiles, ASaveOfTheWrongSizeChangesNothingAndALoadNamesItsSnapshot) {
  // Neighbouring bytes differ (3, 8, 13 and so on, modulo 256), so a shifted or partly written
  // SRAM would not compare equal.
  for (std::size_t i = 0; i < pane->simulator().sram().size(); ++i)
    pane->simulator().sram()[i] = std::uint8_t(i * 5 + 3);
  const QByteArray before = sram();
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(0);  // All
  // Four banks of 8192 bytes, while the choice All needs 16 x 8192 = 131072.
  const QString small = writeFile(path("small.sav"), QByteArray(32768, 's'));
  click(test::child<QToolButton>(pane, "tbtnLoadSram"), small);
  EXPECT_EQ(lines,
            (QStringList{"error reading file " + small +
                             ": it holds 32768 bytes, the card's 16 SRAM banks take 131072; nothing was written.",
                         "Failed to load SRAM."}));
  EXPECT_EQ(sram(), before);
  EXPECT_TRUE(details.isEmpty()) << "a refused load took a snapshot";

  lines.clear();
  const QString all = writeFile(path("all.sav"), QByteArray(131072, 'a'));
  click(test::child<QToolButton>(pane, "tbtnLoadSram"), all);
  EXPECT_EQ(lines, QStringList{"All SRAM loaded from " + all + "."});
  ASSERT_EQ(details.size(), 1);
  EXPECT_EQ(details[0], "The SRAM as it was is kept in " + pane->lastSnapshot() + ".");
  // The snapshot has to hold the pattern from before the load, not the 'a' bytes now on the card.
  EXPECT_EQ(readFile(pane->lastSnapshot()), before);
}

}  // namespace
}  // namespace quelmix
