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

#include "PaneFixture.h"
#include "RomFixture.h"
#include "app/UfrmMain.h"
#include "app/UfrmPleaseWait.h"
#include "common/AppPaths.h"
#include "library/GameDirectory.h"
#include "library/GameListModel.h"
#include "library/UfrmDirectory.h"
#include "library/UfrmGames.h"
#include "support/DrawnPixels.h"

namespace quelmix {
namespace {

using test::CacheFile;
using test::GameRom;
using test::WriteFile;

// Only a safety net: a read that never calls back fails the test instead of hanging it.
constexpr int kGiveUpMs = 30000;

// Runs the event loop until signal comes; false when it never does.
template <typename Sender, typename Signal>
bool WaitForSignal(const Sender* sender, Signal signal) {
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
bool WaitForPaint(QWidget* widget) {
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
QImage OnScreen(QWidget* widget) {
  QWidget* window = widget->window();
  const QRect r(widget->mapTo(window, QPoint(0, 0)), widget->size());
  return window->screen()->grabWindow(window->winId(), r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

TfrmPleaseWait* WaitWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* wait = qobject_cast<TfrmPleaseWait*>(w); wait && wait->isVisible()) return wait;
  return nullptr;
}

// Holds the first header read of the next directory read until Release; while it is held,
// whileHeld runs on the window's thread.
class HeldRead {
public:
  explicit HeldRead(std::function<void()> whileHeld) : whileHeld_(std::move(whileHeld)) {
    SetHeaderReadHook([this](const QString&) {
      if (!first_.exchange(false)) return;
      QMetaObject::invokeMethod(qApp, [this] {
        whileHeld_();
        ran_ = true;
        Release();
      }, Qt::QueuedConnection);
      released_.tryAcquire(1, kGiveUpMs);
    });
  }
  ~HeldRead() { SetHeaderReadHook({}); }
  void Release() {
    if (!releasedOnce_) released_.release();
    releasedOnce_ = true;
  }
  bool Ran() const { return ran_; }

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
    QFile::remove(CacheFile());
    for (int i = 0; i < 6; ++i)
      WriteFile(roms.filePath(QString("game%1.gb").arg(i)), GameRom("GAME " + std::to_string(i)).Colour(i % 2 ? 0x80 : 0).Data());
    WriteFile(roms.filePath("notes.txt"), "not a game");
    pane = std::make_unique<TfrmGames>();
    pane->OnStatusMessage = [this](MsgColour, const QString& text) { messages << text; };
    pane->resize(640, 480);
    pane->show();
  }
  void TearDown() override {
    pane.reset();
    QFile::remove(CacheFile());
  }

  // The list as the model shows it, First Read aside (the time of the read).
  QStringList Shown() const {
    QStringList rows;
    for (int row = 0; row < pane->Model()->rowCount(); ++row) {
      GameRecord r = pane->Model()->Game(row).record;
      r.removeAt(kFieldFirstRead);
      rows << r.join('|') + '|' + pane->Model()->Game(row).diskName;
    }
    return rows;
  }
  // What a read on one thread makes of the folder, in the same form.
  QStringList ReadHere() const {
    TGameCache cache;
    QStringList rows;
    for (const ListedGame& g : ScanDirectory(roms.path(), cache).games) {
      GameRecord r = g.record;
      r.removeAt(kFieldFirstRead);
      rows << r.join('|') + '|' + g.diskName;
    }
    return rows;
  }

  QTemporaryDir roms;
  std::unique_ptr<TfrmGames> pane;
  QStringList messages;
};

TEST_F(ReadInBackground, WaitWindowIsDrawnAndMovesWhileTheFilesAreRead) {
  HeldRead held([this] {
    TfrmPleaseWait* wait = WaitWindow();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(pane->Reading());
    EXPECT_EQ(pane->Model()->rowCount(), 0) << "the list shows the records that are going away";
    EXPECT_EQ(messages, QStringList{"Reading Directory..."});
    ASSERT_TRUE(wait->IsDrawn() || WaitForSignal(wait, &TfrmPleaseWait::Drawn)) << "never painted";

    // The text on the screen is the panel's own, not what lay there before.
    const QImage text = OnScreen(wait->Panel1);
    const QImage drawn = wait->Panel1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(text == drawn) << "the panel is not on the screen";
    EXPECT_GT(test::PixelsNear(text, Qt::black, 60), 50) << "no text";

    // The animation's timer ticks while the files are read, and the new frame reaches the screen.
    auto* timer = wait->Animate1->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    const QImage before = OnScreen(wait->Animate1);
    const int frame = wait->Animate1->Frame();
    ASSERT_TRUE(WaitForSignal(timer, &QTimer::timeout));
    ASSERT_TRUE(WaitForPaint(wait->Animate1));
    EXPECT_NE(wait->Animate1->Frame(), frame);
    EXPECT_TRUE(OnScreen(wait->Animate1) != before) << "the animation stands still";

    // One read at a time: the one under way keeps the cache and fills the list.
    messages.clear();
    pane->ReadDirectory(QDir::tempPath());
    pane->ClearCacheAndReread();
    EXPECT_TRUE(messages.isEmpty());
    messages = QStringList{"Reading Directory..."};
  });
  pane->ReadDirectory(roms.path());
  EXPECT_TRUE(held.Ran());
  EXPECT_FALSE(pane->Reading());
  EXPECT_EQ(WaitWindow(), nullptr);
  EXPECT_EQ(messages, (QStringList{"Reading Directory...", "0 read from cache, 6 new games."}));
  EXPECT_EQ(pane->CurrentDirectory, roms.path());
  EXPECT_EQ(Shown(), ReadHere());
  EXPECT_EQ(pane->GameCache.Count(), 6) << "the cache came back from the read";

  messages.clear();
  pane->ReadDirectory(roms.path());
  EXPECT_EQ(messages, (QStringList{"Reading Directory...", "6 read from cache, 0 new games."}));
  EXPECT_EQ(Shown(), ReadHere());
}

// The pane freed while its read runs (its window closed and destroyed): it waits for the read
// and writes the cache with every game the read found.
TEST_F(ReadInBackground, PaneFreedDuringTheReadSavesTheCacheWithTheReadsGames) {
  HeldRead* heldRead = nullptr;
  HeldRead held([&] {
    heldRead->Release();
    pane.reset();
  });
  heldRead = &held;
  QPointer<TfrmGames> watch(pane.get());
  watch->ReadDirectory(roms.path());
  EXPECT_TRUE(held.Ran());
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(WaitWindow(), nullptr);
  TGameCache saved;
  saved.LoadFromFile(CacheFile());
  EXPECT_EQ(saved.Count(), 6);
}

// The window closed while a refresh reads (as the end of the session or a signal closes it): the
// read still ends in the list, and the cache written when the window goes holds its games.
TEST_F(ReadInBackground, WindowClosedDuringARefreshKeepsTheReadsGames) {
  pane.reset();
  QTemporaryDir folder;
  WriteFile(AppPaths::SettingsFile(), ("[DIRECTORY]\nCurrentDir=" + folder.path() + "\n").toUtf8());
  {
    TfrmMain window;
    window.show();
    ASSERT_EQ(window.frmGames->CurrentDirectory, folder.path());
    for (int i = 0; i < 3; ++i) WriteFile(folder.filePath(QString("new%1.gb").arg(i)), GameRom("NEW").Data());
    HeldRead held([&] {
      window.close();
      EXPECT_FALSE(window.isVisible());
    });
    window.findChild<QAction*>("Refresh1")->trigger();
    EXPECT_TRUE(held.Ran());
    EXPECT_EQ(window.frmGames->Model()->rowCount(), 3);
    EXPECT_EQ(window.frmGames->NewCount, 3);
  }
  TGameCache saved;
  saved.LoadFromFile(CacheFile());
  EXPECT_EQ(saved.Count(), 3);
  QFile::remove(AppPaths::SettingsFile());
}

}  // namespace
}  // namespace quelmix
