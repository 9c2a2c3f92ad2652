/*
 * Drives a real main window and checks what a user would meet: panel geometry, which panes are
 * re-fitted, where messages appear and when a close is held back. The fixture builds a window for
 * each test but leaves it hidden, so a test can look at it before the first show and then call
 * Show(). Splitters are moved by synthetic mouse events, and sizes are read once pending events
 * have run. The closing tests start a simulated cartridge operation and try to close the window
 * while it is busy.
 */
#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>

#include "AppTestSupport.h"
#include "app/UfrmMain.h"
#include "app/UfrmMessages.h"
#include "cart/CartCommands.h"
#include "cart/UfrmExchangerTalk.h"
#include "emulator/UfrmEmulator.h"
#include "library/UfrmDirectory.h"
#include "library/UfrmGames.h"
#include "multibuild/UfrmMultiBuild.h"
#include "support/RomBuilder.h"

using namespace quelmix;

namespace {

class MainWindow : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window = std::make_unique<TfrmMain>();
  }
  void TearDown() override {
    // The window stores settings when it goes, so it is destroyed before the base fixture is taken
    // down.
    window.reset();
    AppTest::TearDown();
  }
  void Show() {
    window->show();
    QCoreApplication::processEvents();
  }
  QSplitterHandle* Handle(const char* name) { return window->findChild<QSplitterHandle*>(name); }

  // Drags a splitter bar by delta pixels across its orientation, as the mouse would.
  void Drag(const char* name, int delta) {
    QSplitterHandle* handle = Handle(name);
    ASSERT_NE(handle, nullptr) << name;
    const QPoint start = handle->rect().center();
    // A handle's orientation is that of its splitter, so Qt::Horizontal means a bar that moves
    // along x. Drag("Splitter2", -40) goes 40 pixels left, while Drag("Splitter1", 20) goes 20
    // pixels down.
    const QPoint end = handle->orientation() == Qt::Horizontal ? start + QPoint(delta, 0) : start + QPoint(0, delta);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent e(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(handle, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    QCoreApplication::processEvents();
  }

  // How often each pane's show handler has run so far.
  std::map<TfrmQuelmPane*, int> CountShows() {
    std::map<TfrmQuelmPane*, int> counts;
    for (TfrmQuelmPane* pane : window->PaneList) {
      counts[pane] = 0;
      QObject::connect(pane, &TfrmQuelmPane::formShown, [&counts, pane] { ++counts[pane]; });
    }
    return counts;
  }

  QString Shown() const { return window->frmMessages->reditMessages->toPlainText(); }

  std::unique_ptr<TfrmMain> window;
};

TEST_F(MainWindow, CaptionReadsProductAndVersion) { EXPECT_EQ(window->windowTitle(), "Quelmix (V2.2)"); }

TEST_F(MainWindow, FirstStartStandsAtDesignedPlaceWithDesignedRows) {
  Show();
  EXPECT_EQ(window->geometry(), QRect(268, 249, 600, 452));
  EXPECT_EQ(window->pnlTop->height(), 89);
  EXPECT_EQ(window->pnlRow3->height(), 161);
  // The middle row gets what the outer rows and the two 3-pixel gaps leave: if rows were 400 high,
  // 400 - 89 - 161 - 6 = 144.
  EXPECT_EQ(window->Panel1->height(), window->rows->height() - 89 - 161 - 2 * 3);
  EXPECT_EQ(window->pnlExchangerTalk->width(), 408);
  // 144 as designed, or wider where the font makes the tool bar need more to show its button.
  const int directoryWidth = std::max(144, window->pnlDirectory->minimumWidth());
  EXPECT_EQ(window->pnlDirectory->width(), directoryWidth);
  EXPECT_EQ(window->pnlEmulator->width(), 158);
  for (QFrame* right : {window->pnlMessages, window->pnlGames, window->pnlMultiBuild})
    EXPECT_EQ(right->geometry().right(), window->rows->width() - 1) << right->objectName().toStdString();
  // Qt widens a thin handle for grabbing, over the panels' edges; the gap stays 3 pixels.
  for (const char* name : {"Splitter1", "Splitter2", "Splitter3", "Splitter4", "Splitter5"})
    EXPECT_NE(Handle(name), nullptr) << name;
  EXPECT_EQ(Handle("Splitter1")->orientation(), Qt::Vertical) << "a horizontal bar between rows";
  EXPECT_EQ(Handle("Splitter4")->orientation(), Qt::Vertical);
  // bottom() is the last pixel row inside the rectangle, hence the extra 1: with pnlTop at y 0 and
  // 89 high, bottom() is 88, and Panel1 at 92 gives 92 - 88 - 1 = 3.
  EXPECT_EQ(window->Panel1->y() - window->pnlTop->geometry().bottom() - 1, 3);
  EXPECT_EQ(window->pnlRow3->y() - window->Panel1->geometry().bottom() - 1, 3);
  EXPECT_EQ(window->pnlMessages->x() - 408, 3);
  EXPECT_EQ(window->pnlGames->x() - directoryWidth, 3);
  EXPECT_EQ(window->pnlMultiBuild->x() - 158, 3);
}

TEST_F(MainWindow, SixPanesInTheirHostPanelsInCreationOrder) {
  ASSERT_EQ(window->PaneList.size(), 6u);
  const std::vector<std::pair<TfrmQuelmPane*, QFrame*>> expected = {
      {window->frmDirectory, window->pnlDirectory}, {window->frmGames, window->pnlGames},
      {window->frmMessages, window->pnlMessages},   {window->frmEmulator, window->pnlEmulator},
      {window->frmExchangerTalk, window->pnlExchangerTalk}, {window->frmMultiBuild, window->pnlMultiBuild}};
  Show();
  for (size_t i = 0; i < expected.size(); ++i) {
    auto [pane, host] = expected[i];
    EXPECT_EQ(window->PaneList[i], pane) << i;
    EXPECT_EQ(pane->parentWidget(), host) << i;
    EXPECT_EQ(pane->geometry(), host->rect()) << i;
    EXPECT_EQ(TfrmQuelmPane::ResizeHandlerOf(host), pane) << i;
  }
  EXPECT_EQ(window->frmMultiBuild->CartridgePane, window->frmExchangerTalk);
  EXPECT_EQ(window->frmGames->MultiBuild, window->frmMultiBuild);
  // Inside this fixture the bare name MainWindow means the test class, so the function needs its
  // namespace. It follows the window's life: the live window here, null once that one is
  // destroyed.
  EXPECT_EQ(quelmix::MainWindow(), window.get());
  window.reset();
  EXPECT_EQ(quelmix::MainWindow(), nullptr);
}

TEST_F(MainWindow, FirstShowRunsEveryPanesShowHandlerOnce) {
  auto shows = CountShows();
  Show();
  for (auto [pane, count] : shows) EXPECT_EQ(count, 1) << pane->objectName().toStdString();
  window->hide();
  window->show();
  QCoreApplication::processEvents();
  for (auto [pane, count] : shows) EXPECT_EQ(count, 2) << "shown again: " << pane->objectName().toStdString();
}

// Which panes a splitter drag or a window resize re-fits: exactly those whose panel changed size.
TEST_F(MainWindow, SplitterDragsAndResizingRefitOnlyPanesWhosePanelChangedSize) {
  auto shows = CountShows();
  Show();
  TfrmMain& w = *window;
  struct Move {
    const char* what;
    std::function<void()> act;
    std::set<TfrmQuelmPane*> refitted;
  };
  // The moves run one after another on the same window, so each starts from the sizes the last one
  // left. A drag between two columns touches the two panes beside it; a drag between rows touches
  // both panes of both rows.
  const std::vector<Move> moves = {
      {"Splitter2", [&] { Drag("Splitter2", -40); }, {w.frmExchangerTalk, w.frmMessages}},
      {"Splitter3", [&] { Drag("Splitter3", 30); }, {w.frmDirectory, w.frmGames}},
      {"Splitter5", [&] { Drag("Splitter5", 25); }, {w.frmEmulator, w.frmMultiBuild}},
      {"Splitter1", [&] { Drag("Splitter1", 20); }, {w.frmExchangerTalk, w.frmMessages, w.frmDirectory, w.frmGames}},
      {"Splitter4", [&] { Drag("Splitter4", -15); }, {w.frmDirectory, w.frmGames, w.frmEmulator, w.frmMultiBuild}},
      // Wider: the left panels keep their widths, the right ones fill.
      {"wider window", [&] { w.resize(w.width() + 50, w.height()); }, {w.frmMessages, w.frmGames, w.frmMultiBuild}},
      // Taller: only the middle row grows.
      {"taller window", [&] { w.resize(w.width(), w.height() + 40); }, {w.frmDirectory, w.frmGames}},
  };
  for (const Move& move : moves) {
    std::map<TfrmQuelmPane*, QSize> before;
    for (TfrmQuelmPane* pane : w.PaneList) before[pane] = pane->size();
    // A copy taken before the move; the difference from shows is then the number of runs this move
    // caused.
    const auto counted = shows;
    move.act();
    QCoreApplication::processEvents();
    for (TfrmQuelmPane* pane : w.PaneList) {
      // This cuts both ways: a pane in the set must change size and run its handler exactly once,
      // and a pane outside it must do neither.
      const bool expected = move.refitted.count(pane) > 0;
      EXPECT_EQ(shows[pane] - counted.at(pane), expected ? 1 : 0) << move.what << ": " << pane->objectName().toStdString();
      EXPECT_EQ(pane->size() != before[pane], expected) << move.what << ": " << pane->objectName().toStdString();
      EXPECT_EQ(pane->geometry(), pane->HostPanel()->rect()) << move.what << ": the pane fills its panel";
    }
  }
  // (Qt's handle drag may land one pixel short: the grab area is wider than the bar.)
  EXPECT_NEAR(w.pnlTop->height(), 89 + 20, 1);
  // Splitter4 was dragged up by 15, which gives the bottom row those pixels: 161 + 15 = 176.
  // pnlTop gained 20 from Splitter1, and the taller window added nothing to either.
  EXPECT_NEAR(w.pnlRow3->height(), 161 + 15, 1);
  EXPECT_NEAR(w.pnlExchangerTalk->width(), 408 - 40, 1);
}

TEST_F(MainWindow, MessagesReachTheMessagePaneOnlyOnceCallbacksAreSet) {
  // Before the first show no pane has a callback, and a message sent then is dropped: it does not
  // turn up later either, as the banner is what stands in the pane after Show().
  for (TfrmQuelmPane* pane : window->PaneList) {
    EXPECT_FALSE(pane->OnStatusMessage) << pane->objectName().toStdString();
    pane->StatusMessage(clMsgError, "too early");
  }
  EXPECT_EQ(Shown(), "");

  Show();
  EXPECT_TRUE(Shown().startsWith("Quelmix V2.2")) << Shown().toStdString();
  EXPECT_EQ(test::FirstCharColour(window->frmMessages->reditMessages), QColor(0, 255, 0));
  for (TfrmQuelmPane* pane : window->PaneList) {
    ASSERT_TRUE(pane->OnStatusMessage) << pane->objectName().toStdString();
    const QString text = "from " + pane->objectName();
    pane->StatusMessage(clMsgProgress, text);
    EXPECT_EQ(Shown(), text);
  }
}

TEST_F(MainWindow, FirstShowFocusesTheGameFilter) {
  Show();
  // QWidget::focusWidget() gives the child that last took focus within this window, so the check
  // does not depend on the desktop having made the window active.
  EXPECT_EQ(window->focusWidget(), window->frmGames->edtFilter);
}

// A close while the card is written waits for the end of the operation (a flash or an SRAM load
// cut half way leaves a card no game runs from); one that only reads the card is cut.
TEST_F(MainWindow, CloseWaitsForAnOperationThatWritesTheCard) {
  QTemporaryDir dir;
  const QString rom = test::RomBuilder().Title("CLOSE TEST").Write(dir.path(), "game.gb");
  const struct {
    const char* operation;
    // Each case gets a slot for its outcome; the flash fills it from the completion callback, and
    // the card check leaves it empty.
    std::function<void(TfrmExchangerTalk&, std::optional<bool>&)> start;
    bool writesCard;
  } cases[] = {
      {"flash", [&](TfrmExchangerTalk& p, std::optional<bool>& r) {
         // The message callback does nothing, so progress passed to it cannot replace the close
         // notice that the test reads from the pane.
         p.Run(CartCommands::FlashRom(rom), [](MsgColour, const QString&) {}, [&r](bool ok) { r = ok; });
       },
       true},
      {"check card", [](TfrmExchangerTalk& p, std::optional<bool>&) { p.tbtnCheckCardClick(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // A new window per case, because the one before has been closed.
    window = std::make_unique<TfrmMain>();
    Show();
    // Set after Show(), because the first show reads the settings into the options.
    Options().UseSimulator = true;
    // Empty means the completion callback has not run. Comparing with true therefore fails both
    // for a failed flash and for one cut short.
    std::optional<bool> result;
    c.start(*window->frmExchangerTalk, result);
    ASSERT_TRUE(window->frmExchangerTalk->Busy());
    if (!c.writesCard) {
      EXPECT_TRUE(window->close());
      EXPECT_FALSE(window->isVisible());
      continue;  // the operation is cut when the window goes
    }
    // close() returns false when the window refuses the close event, and the request is remembered
    // for the end of the operation.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->close());  // asked again: still one message
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Shown(), "The window closes when the cartridge operation ends.");
    // Waits while the operation runs on; the window then closes without a further close() call.
    ASSERT_TRUE(window->frmExchangerTalk->WaitIdle(120000));
    EXPECT_EQ(result, true) << "the flash ran to its end";
    EXPECT_FALSE(window->isVisible()) << "the window closed when it ended";
  }
}

// GB Exchanger > Quit is the window's close: the settings are written, and while the card is
// written the window waits for the end of the operation.
TEST_F(MainWindow, QuitClosesAsTheWindowsCloseDoes) {
  QTemporaryDir dir;
  const QString rom = test::RomBuilder().Title("QUIT TEST").Write(dir.path(), "game.gb");
  Show();
  Options().UseSimulator = true;
  auto* quit = window->findChild<QAction*>("Quit1");
  ASSERT_NE(quit, nullptr);
  std::optional<bool> result;
  window->frmExchangerTalk->Run(CartCommands::FlashRom(rom), [](MsgColour, const QString&) {},
                                [&result](bool ok) { result = ok; });
  ASSERT_TRUE(window->frmExchangerTalk->Busy());
  quit->trigger();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Shown(), "The window closes when the cartridge operation ends.");
  ASSERT_TRUE(window->frmExchangerTalk->WaitIdle(120000));
  EXPECT_EQ(result, true) << "the flash ran to its end";
  EXPECT_FALSE(window->isVisible()) << "the window closed when it ended";

  // Removes what earlier writes left, so a file found at the end was written after this point.
  QFile::remove(AppPaths::SettingsFile());
  window = std::make_unique<TfrmMain>();
  Show();
  window->findChild<QAction*>("Quit1")->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(QFile::exists(AppPaths::SettingsFile())) << "the settings are written as the window closes";
}

}  // namespace
