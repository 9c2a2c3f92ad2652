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

#include "gui/ChildWidget.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/CartridgePane.h"
#include "core/common/AppPaths.h"
#include "core/common/LocalFiles.h"
#include "support/EmulatorFixture.h"
#include "gui/panes/EmulatorPane.h"
#include "gui/panes/GameListPane.h"
#include "gui/panes/MultiGameListView.h"
#include "gui/panes/MultiGamePane.h"
#include "support/GameDropDriver.h"
#include "support/RomBuilder.h"

namespace quelmix::testing {
namespace {

using test::RomBuilder;

// "file://" and the path's bytes, percent-encoded as a file manager writes them.
QByteArray fileUri(const QByteArray& pathBytes) { return "file://" + pathBytes.toPercentEncoding("/"); }

class FileDrop : public EmulatorTest {
protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    QFile::remove(AppPaths::settingsFile());
    QDir(dir_.path()).mkdir("empty");
    writeFile(AppPaths::settingsFile(), ("[DIRECTORY]\nCurrentDir=" + path("empty") + "\n").toUtf8());
    window_ = std::make_unique<MainWindow>();
    window_->show();
    // The window's settings are loaded now; these are the test's.
    options().useSimulator = true;
    options().emulatorFileName = emulator_;
    for (Pane* pane : window_->paneList) {
      const auto post = pane->onStatusMessage;
      pane->onStatusMessage = [this, post](MessageColour c, const QString& t) {
        posted_ << t;
        post(c, t);
      };
    }
    // A game under a plain name with a space, and one whose name is not UTF-8.
    alpha_ = RomBuilder().title("ALPHA").write(path("roms"), "alpha game.gb");
    rawBytes_ = QFile::encodeName(path("roms")) + "/caf\xE9.gb";
    const QByteArray rom = RomBuilder().title("BRAVO").data();
    const int fd = ::open(rawBytes_.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, rom.constData(), size_t(rom.size())), rom.size());
    ::close(fd);
    raw_ = decodeLocalName(rawBytes_);
  }
  void TearDown() override {
    window_.reset();
    ::unlink(rawBytes_.constData());
    QFile::remove(AppPaths::settingsFile());
    EmulatorTest::TearDown();
  }

  QMimeData* uriList(const QList<QByteArray>& uris) {
    data_.setData("text/uri-list", uris.join("\r\n") + "\r\n");
    return &data_;
  }
  // The stand-in emulator's starts: the ROM argument of each, as bytes, sorted.
  std::vector<QByteArray> startedWith(int count) {
    waitForCalls(count);
    std::vector<QByteArray> args;
    for (const QString& rec : records()) args.push_back(test::readFile(path("calls/" + rec)).chopped(1));
    std::sort(args.begin(), args.end());
    return args;
  }

  std::unique_ptr<MainWindow> window_;
  QMimeData data_;
  QStringList posted_;
  QString alpha_, raw_;
  QByteArray rawBytes_;
};

TEST_F(FileDrop, RomFilesAreTakenAsTheListsGamesAre) {
  const QList<QByteArray> uris{fileUri(rawBytes_), fileUri(QFile::encodeName(alpha_))};

  // The builder adds both, in the order dropped, with their header's name and size.
  MultiGameListView* list = test::child<MultiGameListView>(window_->multiGamePane, "lviewGBExchange");
  EXPECT_TRUE(dropData(list->reportView(), uriList(uris)).dropAccepted);
  const MultiEntries entries = list->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].caption, "BRAVO");
  EXPECT_EQ(entries[0].path(), raw_);
  EXPECT_EQ(entries[1].caption, "ALPHA");
  EXPECT_EQ(entries[1].path(), alpha_);
  EXPECT_EQ(entries[1].sizeText(), "32");

  // The emulator starts on each, the path reaching it as one argument with its own bytes.
  EXPECT_TRUE(dropData(test::child<QWidget>(window_->emulatorPane, "Image1"), uriList(uris)).dropAccepted);
  EXPECT_EQ(startedWith(2), (std::vector<QByteArray>{QFile::encodeName(alpha_), rawBytes_}));

  // The cartridge pane flashes the first one.
  posted_.clear();
  EXPECT_TRUE(dropData(test::child<QProgressBar>(window_->cartridgePane, "ProgressBar1"), uriList(uris)).dropAccepted);
  ASSERT_TRUE(window_->cartridgePane->waitIdle(120000));
  QCoreApplication::processEvents();
  ASSERT_FALSE(posted_.isEmpty());
  EXPECT_EQ(posted_.first(), "Flashing rom with BRAVO");
  EXPECT_TRUE(posted_.contains("Flashed Rom OK.")) << posted_.join("; ").toStdString();
  EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.texts().join("; ").toStdString();
}

TEST_F(FileDrop, AnythingButALocalRomFileIsRefusedAndNothingIsTaken) {
  QDir(dir_.path()).mkdir("folder");
  const QString fifo = path("pipe.gb");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  const QString text = writeFile(path("notes.gb"), QByteArray(1024, 'x'));
  const QString gone = path("gone.gb");
  const struct {
    QByteArray uri;
    QString error;
  } cases[] = {
      {fileUri(QFile::encodeName(gone)), "File: " + gone + " not found."},
      {fileUri(QFile::encodeName(path("folder"))), path("folder") + " is not a file."},
      {fileUri(QFile::encodeName(fifo)), fifo + " is not a file."},
      {fileUri(QFile::encodeName(text)), text + " is not a Game Boy ROM."},
      {"http://example.com/game.gb", "Only files on this computer can be dropped here: http://example.com/game.gb."},
      {"file://far.example.com/roms/game.gb",
       "Only files on this computer can be dropped here: file://far.example.com/roms/game.gb."},
  };
  QWidget* targets[] = {test::child<MultiGameListView>(window_->multiGamePane, "lviewGBExchange")->reportView(),
                        test::child<QWidget>(window_->emulatorPane, "Image1"),
                        test::child<QProgressBar>(window_->cartridgePane, "ProgressBar1")};
  for (const auto& c : cases) {
    for (QWidget* target : targets) {
      SCOPED_TRACE(c.uri.toStdString() + " on " + target->objectName().toStdString());
      dialogs_.boxes.clear();
      posted_.clear();
      // A good game first: the whole drop is refused before it is used.
      dropData(target, uriList({fileUri(QFile::encodeName(alpha_)), c.uri}));
      EXPECT_EQ(dialogs_.errors(), QStringList{c.error});
      EXPECT_TRUE(posted_.isEmpty()) << posted_.join("; ").toStdString();
    }
  }
  EXPECT_EQ(test::child<MultiGameListView>(window_->multiGamePane, "lviewGBExchange")->entryCount(), 0);
  EXPECT_TRUE(records().isEmpty());
}

// A file manager drops what the target says the drop was; a move would delete the user's ROM.
// Each pane takes the files as a copy whatever the source proposed, and refuses a drag that can
// only be a move.
TEST_F(FileDrop, TheFilesAreTakenAsACopyNeverMoved) {
  QWidget* targets[] = {test::child<MultiGameListView>(window_->multiGamePane, "lviewGBExchange")->reportView(),
                        test::child<QWidget>(window_->emulatorPane, "Image1"),
                        test::child<QProgressBar>(window_->cartridgePane, "ProgressBar1")};
  for (QWidget* target : targets) {
    SCOPED_TRACE(target->objectName().toStdString());
    posted_.clear();
    const DropOutcome onlyMove =
        dropData(target, uriList({fileUri(QFile::encodeName(alpha_))}), QPoint(-1, -1), Qt::MoveAction);
    EXPECT_FALSE(onlyMove.moveAccepted);
    EXPECT_FALSE(onlyMove.dropAccepted);
    EXPECT_TRUE(posted_.isEmpty()) << posted_.join("; ").toStdString();
    // Shift held: the source proposes a move, the target answers copy.
    const DropOutcome shifted = dropData(target, uriList({fileUri(QFile::encodeName(alpha_))}), QPoint(-1, -1),
                                         Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier);
    EXPECT_TRUE(shifted.dropAccepted);
    EXPECT_EQ(shifted.dropAction, Qt::CopyAction);
  }
  ASSERT_TRUE(window_->cartridgePane->waitIdle(120000));
  EXPECT_EQ(test::child<MultiGameListView>(window_->multiGamePane, "lviewGBExchange")->entryCount(), 1);
  EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.texts().join("; ").toStdString();
}

}  // namespace
}  // namespace quelmix::testing
