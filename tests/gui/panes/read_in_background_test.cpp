// A directory read held at its first header read (a hook that waits for the test): meanwhile
// the wait window is on the screen, its animation moves, and the window takes no second read;
// afterwards the list is what a read on one thread gives.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "gui/panes/PaneFixture.h"
#include "gui/ChildWidget.h"
#include "support/RomFixture.h"
#include "gui/main/MainWindow.h"
#include "gui/kit/PleaseWaitDialog.h"
#include "core/common/AppPaths.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameListModel.h"
#include "gui/panes/DirectoryPane.h"
#include "gui/panes/GameListPane.h"
#include "support/DrawnPixels.h"

namespace quelmix {
namespace {

using test::cacheFile;
using test::gameRom;
using test::writeFile;

// Only a safety net: a read that never calls back fails the test instead of hanging it.
constexpr int kGiveUpMs = 30000;

// Runs the event loop until signal comes; false when it never does.
template <typename Sender, typename Signal>
bool waitForSignal(const Sender* sender, Signal signal) {
  QEventLoop loop;
  bool came = false;
  QObject::connect(sender, signal, &loop, [&] {
    came = true;
    loop.quit();
  });
  QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
  loop.exec();
  return came;
}

// Runs the event loop until widget has painted and that picture has gone to the screen (which
// happens in the same pass as the paint, before the queued quit).
bool waitForPaint(QWidget* widget) {
  struct PaintWatch : QObject {
    std::function<void()> painted;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted();
      return false;
    }
  } watch;
  QEventLoop loop;
  bool came = false;
  watch.painted = [&] {
    came = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  };
  widget->installEventFilter(&watch);
  QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
  loop.exec();
  widget->removeEventFilter(&watch);
  return came;
}

// What the screen shows of widget: read back from the window system, not drawn anew.
QImage onScreen(QWidget* widget) {
  QWidget* window = widget->window();
  const QRect r(widget->mapTo(window, QPoint(0, 0)), widget->size());
  return window->screen()
      ->grabWindow(window->winId(), r.x(), r.y(), r.width(), r.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

PleaseWaitDialog* waitWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* wait = qobject_cast<PleaseWaitDialog*>(w); wait && wait->isVisible()) return wait;
  return nullptr;
}

// Holds the first header read of the next directory read until Release; while it is held,
// whileHeld runs on the window's thread.
class HeldRead {
public:
  explicit HeldRead(std::function<void()> whileHeld) : whileHeld_(std::move(whileHeld)) {
    setHeaderReadHook([this](const QString&) {
      if (!first_.exchange(false)) return;
      QMetaObject::invokeMethod(
          qApp,
          [this] {
            whileHeld_();
            ran_ = true;
            release();
          },
          Qt::QueuedConnection);
      released_.tryAcquire(1, kGiveUpMs);
    });
  }
  ~HeldRead() { setHeaderReadHook({}); }
  void release() {
    if (!releasedOnce_) released_.release();
    releasedOnce_ = true;
  }
  bool ran() const { return ran_; }

private:
  std::function<void()> whileHeld_;
  std::atomic<bool> first_{true};
  QSemaphore released_;
  bool releasedOnce_ = false;
  bool ran_ = false;
};

class ReadInBackground : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(cacheFile());
    for (int i = 0; i < 6; ++i)
      writeFile(roms.filePath(QString("game%1.gb").arg(i)),
                gameRom("GAME " + std::to_string(i)).colour(i % 2 ? 0x80 : 0).data());
    writeFile(roms.filePath("notes.txt"), "not a game");
    pane = std::make_unique<GameListPane>();
    pane->onStatusMessage = [this](MessageColour, const QString& text) { messages << text; };
    pane->resize(640, 480);
    pane->show();
  }
  void TearDown() override {
    pane.reset();
    QFile::remove(cacheFile());
  }

  // The list as the model shows it, First Read aside (the time of the read).
  QStringList shown() const {
    QStringList rows;
    for (int row = 0; row < pane->model()->rowCount(); ++row) {
      GameRecord r = pane->model()->game(row).record;
      r.firstRead.clear();
      rows << cacheFields(r).join('|') + '|' + pane->model()->game(row).diskName;
    }
    return rows;
  }
  // What a read on one thread makes of the folder, in the same form.
  QStringList readHere() const {
    GameCache cache;
    QStringList rows;
    for (const ListedGame& g : scanDirectory(roms.path(), cache).games) {
      GameRecord r = g.record;
      r.firstRead.clear();
      rows << cacheFields(r).join('|') + '|' + g.diskName;
    }
    return rows;
  }

  QTemporaryDir roms;
  std::unique_ptr<GameListPane> pane;
  QStringList messages;
};

TEST_F(ReadInBackground, WaitWindowIsDrawnAndMovesWhileTheFilesAreRead) {
  HeldRead held([this] {
    PleaseWaitDialog* wait = waitWindow();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(pane->reading());
    EXPECT_EQ(pane->model()->rowCount(), 0) << "the list shows the records that are going away";
    EXPECT_EQ(messages, QStringList{"Reading Directory..."});
    ASSERT_TRUE(wait->isDrawn() || waitForSignal(wait, &PleaseWaitDialog::drawn)) << "never painted";

    // The text on the screen is the panel's own, not what lay there before.
    const QImage text = onScreen(test::child<QLabel>(wait, "Panel1"));
    const QImage drawn = test::child<QLabel>(wait, "Panel1")->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(text == drawn) << "the panel is not on the screen";
    EXPECT_GT(test::pixelsNear(text, Qt::black, 60), 50) << "no text";

    // The animation's timer ticks while the files are read, and the new frame reaches the screen.
    auto* timer = test::child<BusyAnimation>(wait, "Animate1")->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    const QImage before = onScreen(test::child<BusyAnimation>(wait, "Animate1"));
    const int frame = test::child<BusyAnimation>(wait, "Animate1")->frame();
    ASSERT_TRUE(waitForSignal(timer, &QTimer::timeout));
    ASSERT_TRUE(waitForPaint(test::child<BusyAnimation>(wait, "Animate1")));
    EXPECT_NE(test::child<BusyAnimation>(wait, "Animate1")->frame(), frame);
    EXPECT_TRUE(onScreen(test::child<BusyAnimation>(wait, "Animate1")) != before) << "the animation stands still";

    // One read at a time: the one under way keeps the cache and fills the list.
    messages.clear();
    pane->readDirectory(QDir::tempPath());
    pane->clearCacheAndReread();
    EXPECT_TRUE(messages.isEmpty());
    messages = QStringList{"Reading Directory..."};
  });
  pane->readDirectory(roms.path());
  EXPECT_TRUE(held.ran());
  EXPECT_FALSE(pane->reading());
  EXPECT_EQ(waitWindow(), nullptr);
  EXPECT_EQ(messages, (QStringList{"Reading Directory...", "0 read from cache, 6 new games."}));
  EXPECT_EQ(pane->currentDirectory, roms.path());
  EXPECT_EQ(shown(), readHere());
  EXPECT_EQ(pane->gameCache.count(), 6) << "the cache came back from the read";

  messages.clear();
  pane->readDirectory(roms.path());
  EXPECT_EQ(messages, (QStringList{"Reading Directory...", "6 read from cache, 0 new games."}));
  EXPECT_EQ(shown(), readHere());
}

// The pane freed while its read runs (its window closed and destroyed): it waits for the read
// and writes the cache with every game the read found.
TEST_F(ReadInBackground, PaneFreedDuringTheReadSavesTheCacheWithTheReadsGames) {
  HeldRead* heldRead = nullptr;
  HeldRead held([&] {
    heldRead->release();
    pane.reset();
  });
  heldRead = &held;
  QPointer<GameListPane> watch(pane.get());
  watch->readDirectory(roms.path());
  EXPECT_TRUE(held.ran());
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(waitWindow(), nullptr);
  GameCache saved;
  saved.loadFromFile(cacheFile());
  EXPECT_EQ(saved.count(), 6);
}

// The window closed while a refresh reads (as the end of the session or a signal closes it): the
// read still ends in the list, and the cache written when the window goes holds its games.
TEST_F(ReadInBackground, WindowClosedDuringARefreshKeepsTheReadsGames) {
  pane.reset();
  QTemporaryDir folder;
  writeFile(AppPaths::settingsFile(), ("[DIRECTORY]\nCurrentDir=" + folder.path() + "\n").toUtf8());
  {
    MainWindow window;
    window.show();
    ASSERT_EQ(window.gameListPane->currentDirectory, folder.path());
    for (int i = 0; i < 3; ++i) writeFile(folder.filePath(QString("new%1.gb").arg(i)), gameRom("NEW").data());
    HeldRead held([&] {
      window.close();
      EXPECT_FALSE(window.isVisible());
    });
    window.findChild<QAction*>("Refresh1")->trigger();
    EXPECT_TRUE(held.ran());
    EXPECT_EQ(window.gameListPane->model()->rowCount(), 3);
    EXPECT_EQ(window.gameListPane->newCount, 3);
  }
  GameCache saved;
  saved.loadFromFile(cacheFile());
  EXPECT_EQ(saved.count(), 3);
  QFile::remove(AppPaths::settingsFile());
}

}  // namespace
}  // namespace quelmix
