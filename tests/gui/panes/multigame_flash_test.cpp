/*
 * Runs Build And Flash from the builder's button to the simulated chip and compares the flash with
 * an image built separately. The builder reaches the cartridge pane only through two callbacks,
 * one asking whether it is busy and one handing over the image file to flash. The click returns
 * while the flash is still running, so the tests call waitIdle before they look at the chip. They
 * also check that the temporary image in the data directory is gone afterwards, whether the flash
 * succeeded or failed.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <gtest/gtest.h>

#include "gui/ChildWidget.h"
#include "core/common/AppPaths.h"
#include "core/common/SharedOptions.h"
#include "gui/panes/CartridgePane.h"
#include "link/sim/SimProgrammer.h"
#include "gui/panes/MultiGameListView.h"
#include "support/MultiBuildFixture.h"
#include "core/multibuild/MultiImage.h"
#include "gui/panes/MultiGamePane.h"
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
    // The options are shared state: they are saved before the reset to defaults, and TearDown puts
    // them back for later tests.
    saved_ = options();
    options() = SharedOptions{};
    options().useSimulator = true;
    // Size code 0 makes a 32 KB menu program. Its seed 9 differs from the seeds of the games added
    // below, which are 1 to 4.
    options().gbPackFileName = RomBuilder().title("GBPACK").romSizeCode(0).seed(9).write(dir_.path(), "gbpack.gb");
    cart_.simulator().setChip(sim::ChipModel::Flash4Mb);
    // Both panes write to one list, so the last text is the latest from either of them.
    for (Pane* pane : std::initializer_list<Pane*>{&cart_, &builder_})
      pane->onStatusMessage = [this](MessageColour, const QString& t) { texts_ << t; };
    builder_.cartridgeBusy = [this] { return cart_.busy(); };
    builder_.flashOnCartridge = [this](const QString& image, MultiGamePane::Poster post,
                                       std::function<void(bool)> done) {
      cart_.run(CartCommands::flashMultiRom(image), std::move(post), std::move(done));
    };
  }
  void TearDown() override { options() = saved_; }

  // Starting from first lets a later call go on with fresh names, titles and seeds: addGames(1, 2)
  // after addGames(2) adds GAME2, with seed 3.
  void addGames(int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
      const QString name = QString("game%1.gb").arg(i);
      RomBuilder()
          .title(QString("GAME%1").arg(i).toStdString())
          .romSizeCode(2)
          .seed(std::uint8_t(i + 1))
          .write(dir_.path(), name);
      test::child<MultiGameListView>(&builder_, "lviewGBExchange")
          ->append(game(QString("GAME%1").arg(i), "128", path(name)));
    }
  }
  // The image of the builder's list, built apart from the flash.
  QByteArray expectedImage() {
    // Built from the list as it stands now, so it must be called before the list changes if it is
    // to match an image already flashing.
    const ImageSlots plan = makeImageSlots(options().gbPackFileName,
                                           test::child<MultiGameListView>(&builder_, "lviewGBExchange")->entries());
    writeImage(path("expected.gb"), plan.files, plan.sizesK);
    return readFile(path("expected.gb"));
  }
  QByteArray flash() {
    const auto& flash = cart_.simulator().flash();
    // This constructor copies the bytes, so a result kept from before a flash stays as it was.
    return QByteArray(reinterpret_cast<const char*>(flash.data()), qsizetype(flash.size()));
  }

  SharedOptions saved_;
  ScriptedDialogs dialogs_;
  QStringList texts_;
  CartridgePane cart_;
  MultiGamePane builder_;
};

TEST_F(BuildAndFlash, ImageOfThreeGamesFlashesOnThe4MbCardAndBacksUpEqual) {
  addGames(3);
  test::child<QToolButton>(&builder_, "tbtnFlash")->click();
  ASSERT_TRUE(cart_.waitIdle(120000));
  EXPECT_EQ(texts_.first(), "Flashing Multi-rom...");
  ASSERT_GE(texts_.size(), 2);
  EXPECT_EQ(texts_.last(), "Flashed multi-rom OK.");
  // The time estimate comes just before the verdict, hence the last text but one.
  EXPECT_TRUE(texts_.at(texts_.size() - 2).startsWith("On the real programmer this would take about "))
      << texts_.at(texts_.size() - 2).toStdString();
  const QByteArray image = expectedImage();
  // 32 + 3 x 128 = 416 KB, which fits the 512 KB of a 4Mb chip.
  ASSERT_EQ(image.size(), 416 * K);
  EXPECT_EQ(flash().left(416 * K), image);
  EXPECT_EQ(flashImagesIn(AppPaths::dataDir()), QStringList{}) << "the image outlived its flash";

  test::child<QCheckBox>(&cart_, "chkUseDetectedSize")->setChecked(false);  // the whole chip
  // The answer is queued before the click, ready for the save dialog to take.
  dialogs_.fileAnswers << path("backup.gb");
  test::child<QToolButton>(&cart_, "tbtnRomSave")->click();
  ASSERT_TRUE(cart_.waitIdle(120000));
  const QByteArray backup = readFile(path("backup.gb"));
  ASSERT_EQ(backup.size(), 512 * K);
  // The backup covers all 512 KB; only the first 416 KB belong to the image.
  EXPECT_EQ(backup.left(416 * K), image);
  EXPECT_TRUE(dialogs_.errors().isEmpty());
}

TEST_F(BuildAndFlash, ImageTooBigForTheChipIsRefusedBeforeAnythingIsWritten) {
  addGames(4);                                                                // 32 + 4 x 128 = 544 KB
  test::child<QComboBox>(&builder_, "comFlashSize")->setCurrentText("16Mb");  // the builder's choice plays no part
  // The 544 KB image exceeds the chip's 512 KB. This copy shows later that not one byte was
  // changed.
  const QByteArray before = flash();
  test::child<QToolButton>(&builder_, "tbtnFlash")->click();
  ASSERT_TRUE(cart_.waitIdle(120000));
  EXPECT_EQ(expectedImage().size(), 544 * K);
  EXPECT_TRUE(texts_.contains("filesize error!"));
  EXPECT_EQ(texts_.last(), "Failed to flash rom.");
  EXPECT_EQ(flash(), before);
  EXPECT_EQ(flashImagesIn(AppPaths::dataDir()), QStringList{}) << "a failed flash left its image";
}

TEST_F(BuildAndFlash, WhileTheCartridgeIsBusyTheImageBeingFlashedIsLeftAlone) {
  addGames(2);
  const QByteArray first = expectedImage();
  test::child<QToolButton>(&builder_, "tbtnFlash")->click();  // runs on until the event loop turns
  // Listed before the event loop turns, while the image is still waiting to be flashed.
  const QStringList images = flashImagesIn(AppPaths::dataDir());
  ASSERT_EQ(images.size(), 1);
  const QString image = QDir(AppPaths::dataDir()).filePath(images[0]);
  EXPECT_EQ(readFile(image), first);
  // With a third game a rebuilt image would differ from the first, so overwriting the file in use
  // could not go unnoticed.
  addGames(1, 2);
  test::child<QToolButton>(&builder_, "tbtnFlash")->click();
  EXPECT_EQ(flashImagesIn(AppPaths::dataDir()), images) << "the refused flash built an image";
  EXPECT_EQ(readFile(image), first);
  EXPECT_EQ(texts_.last(), "Busy: another cartridge operation is running.");
  ASSERT_TRUE(cart_.waitIdle(120000));
  EXPECT_TRUE(texts_.contains("Flashed multi-rom OK.")) << texts_.join('\n').toStdString();
  // The first flash finishes with its two games, untouched by the refused one.
  EXPECT_EQ(flash().left(first.size()), first);
  EXPECT_EQ(flashImagesIn(AppPaths::dataDir()), QStringList{});
}

}  // namespace
}  // namespace quelmix::testing
