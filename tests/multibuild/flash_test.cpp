/*
 * Drives the builder pane and the cartridge pane together, as a user would by clicking. The
 * builder makes an image from its list and hands it to the cartridge pane, which flashes it to a
 * simulated 4Mb card while the event loop runs. A test therefore clicks, waits with WaitIdle and
 * only then looks at the flash, the status messages and the data folder. The options are shared by
 * the whole process, so the fixture saves, replaces and restores them.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <gtest/gtest.h>

#include "common/AppPaths.h"
#include "common/SharedOptions.h"
#include "cart/UfrmExchangerTalk.h"
#include "cart/sim/SimProgrammer.h"
#include "multibuild/GuiMultiListView.h"
#include "multibuild/MultiBuildFixture.h"
#include "multibuild/MultiImage.h"
#include "multibuild/UfrmMultiBuild.h"
#include "support/RomBuilder.h"
#include "support/ScriptedDialogs.h"

namespace quelmix::testing {
namespace {

using quelmix::test::RomBuilder;
using quelmix::test::ScriptedDialogs;
constexpr qint64 K = 1024;

// Build And Flash through the cartridge pane, on the simulated programmer with the 4Mb card.
class BuildAndFlash : public MultiBuildTest {
protected:
  void SetUp() override {
    saved_ = Options();
    Options() = SharedOptions{};
    Options().UseSimulator = true;
    // Size code 0 is 32 KB and each step doubles it, so the games, with code 2, take 128 KB.
    Options().GBPackFileName = RomBuilder().Title("GBPACK").RomSizeCode(0).Seed(9).Write(dir_.path(), "gbpack.gb");
    cart_.Simulator().SetChip(sim::ChipModel::Flash4Mb);
    // The element type is spelled out because the two pointers have different types and none could
    // be deduced. Both panes report into one list, which keeps their messages in order.
    for (TfrmQuelmPane* pane : std::initializer_list<TfrmQuelmPane*>{&cart_, &builder_})
      pane->OnStatusMessage = [this](MsgColour, const QString& t) { texts_ << t; };
    builder_.CartridgePane = &cart_;
  }
  void TearDown() override { Options() = saved_; }

  void AddGames(int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
      const QString name = QString("game%1.gb").arg(i);
      RomBuilder().Title(QString("GAME%1").arg(i).toStdString()).RomSizeCode(2).Seed(std::uint8_t(i + 1)).Write(dir_.path(), name);
      builder_.lviewGBExchange->Append(Game(QString("GAME%1").arg(i), "128", Path(name)));
    }
  }
  // The image of the builder's list, built apart from the flash.
  QByteArray ExpectedImage() {
    // Planned from the list as it stands at the call, so a test that adds games later has to take
    // its expected image before that.
    const ImageSlots plan = MakeImageSlots(Options().GBPackFileName, builder_.lviewGBExchange->Entries());
    WriteImage(Path("expected.gb"), plan.files, plan.sizesK);
    return ReadFile(Path("expected.gb"));
  }
  QByteArray Flash() {
    const auto& flash = cart_.Simulator().Flash();
    return QByteArray(reinterpret_cast<const char*>(flash.data()), qsizetype(flash.size()));
  }

  SharedOptions saved_;
  ScriptedDialogs dialogs_;
  QStringList texts_;
  TfrmExchangerTalk cart_;
  TfrmMultiBuild builder_;
};

TEST_F(BuildAndFlash, ImageOfThreeGamesFlashesOnThe4MbCardAndBacksUpEqual) {
  AddGames(3);
  builder_.tbtnFlash->click();
  ASSERT_TRUE(cart_.WaitIdle(120000));
  EXPECT_EQ(texts_.first(), "Flashing Multi-rom...");
  ASSERT_GE(texts_.size(), 2);
  // The time estimate comes last, so the result is the message before it.
  EXPECT_EQ(texts_.at(texts_.size() - 2), "Flashed multi-rom OK.");
  EXPECT_TRUE(texts_.last().startsWith("On the real programmer this would take about ")) << texts_.last().toStdString();
  const QByteArray image = ExpectedImage();
  ASSERT_EQ(image.size(), 416 * K);
  EXPECT_EQ(Flash().left(416 * K), image);
  EXPECT_EQ(FlashImagesIn(AppPaths::DataDir()), QStringList{}) << "the image outlived its flash";

  cart_.chkUseDetectedSize->setChecked(false);  // the whole chip
  // The answer is queued before the click, since the save dialog asks for it during the click.
  dialogs_.fileAnswers << Path("backup.gb");
  cart_.tbtnRomSave->click();
  ASSERT_TRUE(cart_.WaitIdle(120000));
  const QByteArray backup = ReadFile(Path("backup.gb"));
  // The whole chip is read, so the backup is 512 KB although the image fills only 416 KB of it.
  ASSERT_EQ(backup.size(), 512 * K);
  EXPECT_EQ(backup.left(416 * K), image);
  EXPECT_TRUE(dialogs_.Errors().isEmpty());
}

TEST_F(BuildAndFlash, ImageTooBigForTheChipIsRefusedBeforeAnythingIsWritten) {
  AddGames(4);  // 32 + 4 x 128 = 544 KB
  builder_.comFlashSize->setCurrentText("16Mb");  // the builder's choice plays no part
  const QByteArray before = Flash();
  builder_.tbtnFlash->click();
  ASSERT_TRUE(cart_.WaitIdle(120000));
  EXPECT_EQ(ExpectedImage().size(), 544 * K);
  EXPECT_TRUE(texts_.contains("filesize error!"));
  EXPECT_EQ(texts_.last(), "Failed to flash rom.");
  EXPECT_EQ(Flash(), before);
  EXPECT_EQ(FlashImagesIn(AppPaths::DataDir()), QStringList{}) << "a failed flash left its image";
}

TEST_F(BuildAndFlash, WhileTheCartridgeIsBusyTheImageBeingFlashedIsLeftAlone) {
  AddGames(2);
  const QByteArray first = ExpectedImage();
  builder_.tbtnFlash->click();  // runs on until the event loop turns
  // The click has returned with the flash still unfinished, so its image file must be there.
  const QStringList images = FlashImagesIn(AppPaths::DataDir());
  ASSERT_EQ(images.size(), 1);
  const QString image = QDir(AppPaths::DataDir()).filePath(images[0]);
  EXPECT_EQ(ReadFile(image), first);
  // Adds game 2 as a third game, so an image built by the second click would differ from the first
  // one.
  AddGames(1, 2);
  builder_.tbtnFlash->click();
  EXPECT_EQ(FlashImagesIn(AppPaths::DataDir()), images) << "the refused flash built an image";
  EXPECT_EQ(ReadFile(image), first);
  EXPECT_EQ(texts_.last(), "Busy: another cartridge operation is running.");
  ASSERT_TRUE(cart_.WaitIdle(120000));
  EXPECT_TRUE(texts_.contains("Flashed multi-rom OK.")) << texts_.join('\n').toStdString();
  // The card ends up with the two-game image, though the list holds three games by now.
  EXPECT_EQ(Flash().left(first.size()), first);
  EXPECT_EQ(FlashImagesIn(AppPaths::DataDir()), QStringList{});
}

}  // namespace
}  // namespace quelmix::testing
