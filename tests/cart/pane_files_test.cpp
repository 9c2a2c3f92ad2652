// The cartridge pane with files that are no game or no save of the card's size: it asks before
// flashing a file without the Game Boy logo (No unless the user says Yes), refuses an SRAM file
// of the wrong size before the card is touched, and names the snapshot it took in the history.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>
#include <QDir>
#include <QTemporaryDir>

#include "app/GuiDialogs.h"
#include "cart/RomChecks.h"
#include "cart/UfrmExchangerTalk.h"
#include "cart/sim/SimProgrammer.h"
#include "common/SharedOptions.h"
#include "support/RomBuilder.h"
#include "support/ScriptedDialogs.h"

namespace quelmix {
namespace {

using test::ReadFile;
using test::RomBuilder;
using test::WriteFile;

// Each test drives a real pane over the simulated programmer. The scripted dialogs stand in for
// the user, and the two status callbacks collect what the pane reports in lines and details, which
// the tests compare with the exact texts.
class PaneFiles : public testing::Test {
protected:
  void SetUp() override {
    // Options() outlives a single test, so it starts from the defaults here and goes back to them
    // in TearDown; the simulator is chosen before the pane is built.
    Options() = SharedOptions{};
    Options().UseSimulator = true;
    pane = std::make_unique<TfrmExchangerTalk>();
    pane->OnStatusMessage = [this](MsgColour, const QString& text) { lines << text; };
    pane->OnStatusDetail = [this](MsgColour, const QString& text) { details << text; };
    pane->show();
    pane->Simulator().SetChip(sim::ChipModel::Flash16Mb);
    answers.yesNoAnswer = false;
  }
  void TearDown() override {
    // The pane goes first, while the options it ran under and the lists its callbacks write to
    // through this still stand.
    pane.reset();
    Options() = SharedOptions{};
  }
  // The file answer is queued before the click, because the click is what asks for it. The wait,
  // at most 120000 ms, lets a test look at the card right after; a failed ASSERT here leaves only
  // this helper, not the test.
  void Click(QToolButton* button, const QString& file) {
    answers.fileAnswers << file;
    button->click();
    ASSERT_TRUE(pane->WaitIdle(120000));
  }
  // Copies the bytes, so a result kept in a test does not follow later writes to the flash. The
  // size must not exceed the chip's.
  QByteArray Flash(int size) { return QByteArray(reinterpret_cast<const char*>(pane->Simulator().Flash().data()), size); }
  QByteArray Sram() {
    const auto& sram = pane->Simulator().Sram();
    return QByteArray(reinterpret_cast<const char*>(sram.data()), qsizetype(sram.size()));
  }
  QString Path(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
  test::ScriptedDialogs answers;
  std::unique_ptr<TfrmExchangerTalk> pane;
  QStringList lines, details;
};

TEST_F(PaneFiles, AFileWithoutTheLogoIsFlashedOnlyWhenTheUserSaysYes) {
  const QString game = RomBuilder().Title("ON THE CARD").Write(dir.path(), "game.gb");
  Click(pane->tbtnRomOpen, game);
  EXPECT_TRUE(answers.questions.isEmpty()) << "a game is flashed without a question";
  const QByteArray card = Flash(32768);
  ASSERT_EQ(card, ReadFile(game));

  // As long as the game, so comparing 32768 bytes shows a write anywhere in that range.
  const QByteArray save(32768, '\x5A');
  const QString mistake = WriteFile(Path("game.sav"), save);
  lines.clear();
  Click(pane->tbtnRomOpen, mistake);  // the question's default: No
  ASSERT_EQ(answers.questions.size(), 1);
  EXPECT_EQ(answers.questions[0], NoLogoQuestion(mistake));
  EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
  EXPECT_EQ(Flash(32768), card);

  // A dropped file asks the same.
  DraggedGame dropped;
  dropped.caption = "Mistake";
  dropped.path = mistake;
  pane->FlashDroppedGames({dropped});
  ASSERT_TRUE(pane->WaitIdle(120000));
  // The list is never cleared: one question from the click, one from the drop.
  EXPECT_EQ(answers.questions.size(), 2);
  EXPECT_EQ(Flash(32768), card);

  // Queued for the next question, ahead of the standing No in yesNoAnswer.
  answers.yesNoAnswers.push_back(true);
  Click(pane->tbtnRomOpen, mistake);
  EXPECT_TRUE(lines.contains("Flashed rom from " + mistake + ".")) << lines.join('\n').toStdString();
  EXPECT_EQ(Flash(32768), save);
}

TEST_F(PaneFiles, ASaveOfTheWrongSizeChangesNothingAndALoadNamesItsSnapshot) {
  // The values wrap at 256 (index 50 gives 253, index 51 gives 2), so no file of one repeated byte
  // can pass for this content.
  for (std::size_t i = 0; i < pane->Simulator().Sram().size(); ++i) pane->Simulator().Sram()[i] = std::uint8_t(i * 5 + 3);
  const QByteArray before = Sram();
  pane->comBank->setCurrentIndex(0);  // All
  const QString small = WriteFile(Path("small.sav"), QByteArray(32768, 's'));
  Click(pane->tbtnLoadSram, small);
  EXPECT_EQ(lines, (QStringList{"error reading file " + small +
                                    ": it holds 32768 bytes, the card's 16 SRAM banks take 131072; nothing was written.",
                                "Failed to load SRAM."}));
  EXPECT_EQ(Sram(), before);
  EXPECT_TRUE(details.isEmpty()) << "a refused load took a snapshot";

  lines.clear();
  // 16 banks of 8192 bytes, exactly what the card takes.
  const QString all = WriteFile(Path("all.sav"), QByteArray(131072, 'a'));
  Click(pane->tbtnLoadSram, all);
  EXPECT_EQ(lines, QStringList{"All SRAM loaded from " + all + "."});
  ASSERT_EQ(details.size(), 1);
  EXPECT_EQ(details[0], "The SRAM as it was is kept in " + pane->LastSnapshot() + ".");
  EXPECT_EQ(ReadFile(pane->LastSnapshot()), before);
}

}  // namespace
}  // namespace quelmix
