// ROM files dropped on the window by a file manager (text/uri-list, file:// URLs, names that
// are not UTF-8 percent-encoded): the cartridge pane, the emulator pane and the multi-game
// builder take them as they take games dragged from the list; anything else is refused with
// its reason before any file is used.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProgressBar>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/UfrmMain.h"
#include "cart/UfrmExchangerTalk.h"
#include "common/AppPaths.h"
#include "common/LocalFiles.h"
#include "emulator/EmulatorFixture.h"
#include "emulator/UfrmEmulator.h"
#include "library/UfrmGames.h"
#include "multibuild/GuiMultiListView.h"
#include "multibuild/UfrmMultiBuild.h"
#include "support/GameDropDriver.h"
#include "support/RomBuilder.h"

namespace quelmix::testing {
namespace {

using test::RomBuilder;

// "file://" and the path's bytes, percent-encoded as a file manager writes them.
QByteArray FileUri(const QByteArray& pathBytes) { return "file://" + pathBytes.toPercentEncoding("/"); }

class FileDrop : public EmulatorTest {
protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    QFile::remove(AppPaths::SettingsFile());
    QDir(dir_.path()).mkdir("empty");
    WriteFile(AppPaths::SettingsFile(), ("[DIRECTORY]\nCurrentDir=" + Path("empty") + "\n").toUtf8());
    window_ = std::make_unique<TfrmMain>();
    window_->show();
    // The window's settings are loaded now; these are the test's.
    Options().UseSimulator = true;
    Options().EmulatorFileName = emulator_;
    for (TfrmQuelmPane* pane : window_->PaneList) {
      const auto post = pane->OnStatusMessage;
      pane->OnStatusMessage = [this, post](MsgColour c, const QString& t) {
        posted_ << t;
        post(c, t);
      };
    }
    // A game under a plain name with a space, and one whose name is not UTF-8.
    alpha_ = RomBuilder().Title("ALPHA").Write(Path("roms"), "alpha game.gb");
    rawBytes_ = QFile::encodeName(Path("roms")) + "/caf\xE9.gb";
    const QByteArray rom = RomBuilder().Title("BRAVO").Data();
    const int fd = ::open(rawBytes_.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, rom.constData(), size_t(rom.size())), rom.size());
    ::close(fd);
    raw_ = DecodeLocalName(rawBytes_);
  }
  void TearDown() override {
    window_.reset();
    ::unlink(rawBytes_.constData());
    QFile::remove(AppPaths::SettingsFile());
    EmulatorTest::TearDown();
  }

  QMimeData* UriList(const QList<QByteArray>& uris) {
    data_.setData("text/uri-list", uris.join("\r\n") + "\r\n");
    return &data_;
  }
  // The stand-in emulator's starts: the ROM argument of each, as bytes, sorted.
  std::vector<QByteArray> StartedWith(int count) {
    WaitForCalls(count);
    std::vector<QByteArray> args;
    for (const QString& rec : Records()) args.push_back(test::ReadFile(Path("calls/" + rec)).chopped(1));
    std::sort(args.begin(), args.end());
    return args;
  }

  std::unique_ptr<TfrmMain> window_;
  QMimeData data_;
  QStringList posted_;
  QString alpha_, raw_;
  QByteArray rawBytes_;
};

TEST_F(FileDrop, RomFilesAreTakenAsTheListsGamesAre) {
  const QList<QByteArray> uris{FileUri(rawBytes_), FileUri(QFile::encodeName(alpha_))};

  // The builder adds both, in the order dropped, with their header's name and size.
  TMultiListView* list = window_->frmMultiBuild->lviewGBExchange;
  EXPECT_TRUE(DropData(list->ReportView(), UriList(uris)).dropAccepted);
  const MultiEntries entries = list->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].caption, "BRAVO");
  EXPECT_EQ(entries[0].Path(), raw_);
  EXPECT_EQ(entries[1].caption, "ALPHA");
  EXPECT_EQ(entries[1].Path(), alpha_);
  EXPECT_EQ(entries[1].SizeText(), "32");

  // The emulator starts on each, the path reaching it as one argument with its own bytes.
  EXPECT_TRUE(DropData(window_->frmEmulator->Image1, UriList(uris)).dropAccepted);
  EXPECT_EQ(StartedWith(2), (std::vector<QByteArray>{QFile::encodeName(alpha_), rawBytes_}));

  // The cartridge pane flashes the first one.
  posted_.clear();
  EXPECT_TRUE(DropData(window_->frmExchangerTalk->ProgressBar1, UriList(uris)).dropAccepted);
  ASSERT_TRUE(window_->frmExchangerTalk->WaitIdle(120000));
  QCoreApplication::processEvents();
  ASSERT_FALSE(posted_.isEmpty());
  EXPECT_EQ(posted_.first(), "Flashing rom with BRAVO");
  EXPECT_TRUE(posted_.contains("Flashed Rom OK.")) << posted_.join("; ").toStdString();
  EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.Texts().join("; ").toStdString();
}

TEST_F(FileDrop, AnythingButALocalRomFileIsRefusedAndNothingIsTaken) {
  QDir(dir_.path()).mkdir("folder");
  const QString fifo = Path("pipe.gb");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  const QString text = WriteFile(Path("notes.gb"), QByteArray(1024, 'x'));
  const QString gone = Path("gone.gb");
  const struct {
    QByteArray uri;
    QString error;
  } cases[] = {
      {FileUri(QFile::encodeName(gone)), "File: " + gone + " not found."},
      {FileUri(QFile::encodeName(Path("folder"))), Path("folder") + " is not a file."},
      {FileUri(QFile::encodeName(fifo)), fifo + " is not a file."},
      {FileUri(QFile::encodeName(text)), text + " is not a Game Boy ROM."},
      {"http://example.com/game.gb", "Only files on this computer can be dropped here: http://example.com/game.gb."},
      {"file://far.example.com/roms/game.gb", "Only files on this computer can be dropped here: file://far.example.com/roms/game.gb."},
  };
  QWidget* targets[] = {window_->frmMultiBuild->lviewGBExchange->ReportView(), window_->frmEmulator->Image1,
                        window_->frmExchangerTalk->ProgressBar1};
  for (const auto& c : cases) {
    for (QWidget* target : targets) {
      SCOPED_TRACE(c.uri.toStdString() + " on " + target->objectName().toStdString());
      dialogs_.boxes.clear();
      posted_.clear();
      // A good game first: the whole drop is refused before it is used.
      DropData(target, UriList({FileUri(QFile::encodeName(alpha_)), c.uri}));
      EXPECT_EQ(dialogs_.Errors(), QStringList{c.error});
      EXPECT_TRUE(posted_.isEmpty()) << posted_.join("; ").toStdString();
    }
  }
  EXPECT_EQ(window_->frmMultiBuild->lviewGBExchange->Count(), 0);
  EXPECT_TRUE(Records().isEmpty());
}

// A file manager drops what the target says the drop was; a move would delete the user's ROM.
// Each pane takes the files as a copy whatever the source proposed, and refuses a drag that can
// only be a move.
TEST_F(FileDrop, TheFilesAreTakenAsACopyNeverMoved) {
  QWidget* targets[] = {window_->frmMultiBuild->lviewGBExchange->ReportView(), window_->frmEmulator->Image1,
                        window_->frmExchangerTalk->ProgressBar1};
  for (QWidget* target : targets) {
    SCOPED_TRACE(target->objectName().toStdString());
    posted_.clear();
    const DropOutcome onlyMove =
        DropData(target, UriList({FileUri(QFile::encodeName(alpha_))}), QPoint(-1, -1), Qt::MoveAction);
    EXPECT_FALSE(onlyMove.moveAccepted);
    EXPECT_FALSE(onlyMove.dropAccepted);
    EXPECT_TRUE(posted_.isEmpty()) << posted_.join("; ").toStdString();
    // Shift held: the source proposes a move, the target answers copy.
    const DropOutcome shifted = DropData(target, UriList({FileUri(QFile::encodeName(alpha_))}), QPoint(-1, -1),
                                         Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier);
    EXPECT_TRUE(shifted.dropAccepted);
    EXPECT_EQ(shifted.dropAction, Qt::CopyAction);
  }
  ASSERT_TRUE(window_->frmExchangerTalk->WaitIdle(120000));
  EXPECT_EQ(window_->frmMultiBuild->lviewGBExchange->Count(), 1);
  EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.Texts().join("; ").toStdString();
}

}  // namespace
}  // namespace quelmix::testing
