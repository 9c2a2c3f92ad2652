/*
 * Exercises the real main window through Qt: where its six panes sit, how splitter bars and window
 * resizes change them, how status messages reach the message pane, and how closing behaves during
 * a cartridge operation. The fixture builds a window that is not yet shown, and each test decides
 * when to show it, since the callbacks, focus and final layout are checked after that first show.
 * Tests find panels, bars and menu actions by object name, act on them with synthetic events or
 * direct calls, let the event loop run, and then read back geometry, counters or message text.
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

#include "gui/ChildWidget.h"
#include "support/AppTestSupport.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/MessagesPane.h"
#include "core/cart/CartCommands.h"
#include "gui/panes/CartridgePane.h"
#include "gui/panes/EmulatorPane.h"
#include "gui/panes/DirectoryPane.h"
#include "gui/panes/GameListPane.h"
#include "gui/panes/MultiGamePane.h"
#include "gui/kit/Pane.h"
#include "support/RomBuilder.h"

using namespace quelmix;

namespace {

// The window is built but left hidden, so a test can check or hook into the state that exists
// before the first show.
class MainWindowTest : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window = std::make_unique<MainWindow>();
  }
  // Runs in the reverse order of SetUp: destroying the window can still store settings, so it must
  // go while the base fixture is in place.
  void TearDown() override {
    window.reset();
    AppTest::TearDown();
  }
  // Handling the pending events here lets the show and layout work finish, so callers can read
  // sizes and counters straight after the call.
  void show() {
    window->show();
    QCoreApplication::processEvents();
  }
  // Searches the whole tree below the window and gives null when no bar has that name, so callers
  // check the result.
  QSplitterHandle* handleNamed(const char* name) { return window->findChild<QSplitterHandle*>(name); }

  // Drags a splitter bar by delta pixels across its orientation, as the mouse would.
  void drag(const char* name, int delta) {
    QSplitterHandle* handle = handleNamed(name);
    // A failed ASSERT leaves only this helper, not the test that called it; the caller runs on
    // with the bar unmoved.
    ASSERT_NE(handle, nullptr) << name;
    const QPoint start = handle->rect().center();
    // A horizontal splitter sets its children side by side, so its bar moves in x; a vertical one
    // moves in y. A delta of -40 on a horizontal splitter gives start + (-40, 0), and 20 on a
    // vertical one gives start + (0, 20).
    const QPoint end = handle->orientation() == Qt::Horizontal ? start + QPoint(delta, 0) : start + QPoint(0, delta);
    // Positions are local to the handle and are mapped to global ones at the moment of sending.
    // sendEvent delivers at once, so the event can live on the stack.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent e(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(handle, &e);
    };
    // The order matters: the press fixes the point where the bar is grabbed, and the move shifts
    // the bar only while the left button is reported as held. The release therefore reports no
    // button.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    QCoreApplication::processEvents();
  }

  // How often each pane's show handler has run so far.
  std::map<Pane*, int> countShows() {
    std::map<Pane*, int> counts;
    for (Pane* pane : window->paneList) {
      counts[pane] = 0;
      QObject::connect(pane, &Pane::shown, [&counts, pane] { ++counts[pane]; });
    }
    return counts;
  }

  // Gives the plain text only; a test that cares about the colour of a message has to ask the text
  // edit itself.
  QString shown() const { return test::child<QTextEdit>(window->messagesPane, "reditMessages")->toPlainText(); }

  // A test may assign a new window here. The new one is then built before the old one is
  // destroyed.
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, CaptionReadsProductAndVersion) { EXPECT_EQ(window->windowTitle(), "Quelmix (V2.2)"); }

TEST_F(MainWindowTest, FirstStartStandsAtDesignedPlaceWithDesignedRows) {
  show();
  // The designed size, or larger where this desktop's fonts make a pane need more.
  EXPECT_EQ(window->geometry().topLeft(), QPoint(268, 249));
  EXPECT_GE(window->width(), 600);
  EXPECT_GE(window->height(), 452);
  // Works out the size a panel should have: the designed one, or the largest of its real needs if
  // that is more. Across, a designed 408 with a minimum of 300, a caption of 120 and tool bars of
  // 430 gives 430. For heights only the panel's own minimum counts.
  const auto needed = [&](const char* host, int designed, bool across) {
    auto* panel = test::child<QFrame>(window.get(), host);
    Pane* pane = Pane::resizeHandlerOf(panel);
    return across ? std::max({designed, panel->minimumWidth(), pane->captionWidth(),
                              pane->toolBarsMinimumSize(true).width()})
                  : std::max(designed, panel->minimumHeight());
  };
  // Both panels of a row share one height, so the needier of the two decides it.
  const int top = std::max(needed("pnlExchangerTalk", 89, false), needed("pnlMessages", 89, false));
  const int bottom = std::max(needed("pnlEmulator", 161, false), needed("pnlMultiBuild", 161, false));
  EXPECT_EQ(test::child<QSplitter>(window.get(), "pnlTop")->height(), top);
  EXPECT_EQ(test::child<QSplitter>(window.get(), "pnlRow3")->height(), bottom);
  // The middle row gets what the others leave, less two gaps of 3 pixels: with 400 in all, 89
  // above and 161 below, that is 400 - 89 - 161 - 6 = 144.
  EXPECT_EQ(test::child<QSplitter>(window.get(), "Panel1")->height(),
            test::child<QSplitter>(window.get(), "rows")->height() - top - bottom - 2 * 3);
  const int cartridgeWidth = needed("pnlExchangerTalk", 408, true);
  const int directoryWidth = needed("pnlDirectory", 144, true);
  const int emulatorWidth = needed("pnlEmulator", 158, true);
  EXPECT_EQ(test::child<QFrame>(window.get(), "pnlExchangerTalk")->width(), cartridgeWidth);
  EXPECT_EQ(test::child<QFrame>(window.get(), "pnlDirectory")->width(), directoryWidth);
  EXPECT_EQ(test::child<QFrame>(window.get(), "pnlEmulator")->width(), emulatorWidth);
  // QRect::right() is the last column inside the rectangle, so a panel touching the edge of a 600
  // pixel wide area ends at 599.
  for (QFrame* right : {test::child<QFrame>(window.get(), "pnlMessages"), test::child<QFrame>(window.get(), "pnlGames"),
                        test::child<QFrame>(window.get(), "pnlMultiBuild")})
    EXPECT_EQ(right->geometry().right(), test::child<QSplitter>(window.get(), "rows")->width() - 1)
        << right->objectName().toStdString();
  // Qt widens a thin handle for grabbing, over the panels' edges; the gap stays 3 pixels.
  for (const char* name : {"Splitter1", "Splitter2", "Splitter3", "Splitter4", "Splitter5"})
    EXPECT_NE(handleNamed(name), nullptr) << name;
  // The orientation is that of the splitter, which stacks its children, and not the direction in
  // which the bar is drawn.
  EXPECT_EQ(handleNamed("Splitter1")->orientation(), Qt::Vertical) << "a horizontal bar between rows";
  EXPECT_EQ(handleNamed("Splitter4")->orientation(), Qt::Vertical);
  // QRect::bottom() is the last line inside the rectangle, hence the extra 1: a row at y 0 with
  // height 89 ends at 88, the next starts at 92, and 92 - 88 - 1 = 3.
  EXPECT_EQ(test::child<QSplitter>(window.get(), "Panel1")->y() -
                test::child<QSplitter>(window.get(), "pnlTop")->geometry().bottom() - 1,
            3);
  EXPECT_EQ(test::child<QSplitter>(window.get(), "pnlRow3")->y() -
                test::child<QSplitter>(window.get(), "Panel1")->geometry().bottom() - 1,
            3);
  // The left panel starts at x 0, so its width is also where the gap begins: 411 - 408 = 3.
  EXPECT_EQ(test::child<QFrame>(window.get(), "pnlMessages")->x() - cartridgeWidth, 3);
  EXPECT_EQ(test::child<QFrame>(window.get(), "pnlGames")->x() - directoryWidth, 3);
  EXPECT_EQ(test::child<QFrame>(window.get(), "pnlMultiBuild")->x() - emulatorWidth, 3);
}

TEST_F(MainWindowTest, SixPanesInTheirHostPanelsInCreationOrder) {
  ASSERT_EQ(window->paneList.size(), 6u);
  const std::vector<std::pair<Pane*, QFrame*>> expected = {
      {window->directoryPane, test::child<QFrame>(window.get(), "pnlDirectory")},
      {window->gameListPane, test::child<QFrame>(window.get(), "pnlGames")},
      {window->messagesPane, test::child<QFrame>(window.get(), "pnlMessages")},
      {window->emulatorPane, test::child<QFrame>(window.get(), "pnlEmulator")},
      {window->cartridgePane, test::child<QFrame>(window.get(), "pnlExchangerTalk")},
      {window->multiGamePane, test::child<QFrame>(window.get(), "pnlMultiBuild")}};
  show();
  // The index ties paneList to creation order, so reordering how the window creates its panes
  // fails here. Comparing with the host's rect, which starts at (0, 0), means that the pane covers
  // its panel without a margin.
  for (size_t i = 0; i < expected.size(); ++i) {
    auto [pane, host] = expected[i];
    EXPECT_EQ(window->paneList[i], pane) << i;
    EXPECT_EQ(pane->parentWidget(), host) << i;
    EXPECT_EQ(pane->geometry(), host->rect()) << i;
    EXPECT_EQ(Pane::resizeHandlerOf(host), pane) << i;
  }
  // The window wires the panes to each other: none of them knows another.
  EXPECT_TRUE(window->directoryPane->onRefreshGameList);
  // These callbacks are only tested for being set; calling them would start real work.
  for (const auto& drop : {window->gameListPane->onDropOnCartridge, window->gameListPane->onDropOnEmulator,
                           window->gameListPane->onDropOnMultiGame})
    EXPECT_TRUE(drop);
  // An ASSERT, because the callback is called two lines below.
  ASSERT_TRUE(window->multiGamePane->cartridgeBusy);
  EXPECT_TRUE(window->multiGamePane->flashOnCartridge);
  EXPECT_EQ(window->multiGamePane->cartridgeBusy(), window->cartridgePane->busy());
}

TEST_F(MainWindowTest, FirstShowRunsEveryPanesShowHandlerOnce) {
  auto shows = countShows();
  show();
  for (auto [pane, count] : shows) EXPECT_EQ(count, 1) << pane->objectName().toStdString();
  // A second show must run the handlers again, so the count goes from 1 to 2; work done there has
  // to bear repeating.
  window->hide();
  window->show();
  QCoreApplication::processEvents();
  for (auto [pane, count] : shows) EXPECT_EQ(count, 2) << "shown again: " << pane->objectName().toStdString();
}

// Which panes a splitter drag or a window resize re-fits: exactly those whose panel changed size.
TEST_F(MainWindowTest, SplitterDragsAndResizingRefitOnlyPanesWhosePanelChangedSize) {
  auto shows = countShows();
  show();
  MainWindow& w = *window;
  // Room above the middle row's smallest height (three rows of its lists) for the bars to move.
  w.resize(w.width(), w.height() + 60);
  QCoreApplication::processEvents();
  // Measured after the window has grown and before any move, so the checks at the end see the sum
  // of all moves.
  const int top = test::child<QSplitter>(&w, "pnlTop")->height();
  const int bottom = test::child<QSplitter>(&w, "pnlRow3")->height();
  const int cartridge = test::child<QFrame>(&w, "pnlExchangerTalk")->width();
  // One user action with the panes it should re-fit; a pane missing from the set must keep both
  // its size and its count.
  struct Move {
    const char* what;
    std::function<void()> act;
    std::set<Pane*> refitted;
  };
  // The moves build on each other, each starting from the sizes the last one left. Splitter1 and
  // Splitter4 together take 20 + 15 = 35 pixels from the middle row, which the 60 added above
  // cover.
  const std::vector<Move> moves = {
      {"Splitter2", [&] { drag("Splitter2", -40); }, {w.cartridgePane, w.messagesPane}},
      {"Splitter3", [&] { drag("Splitter3", 30); }, {w.directoryPane, w.gameListPane}},
      {"Splitter5", [&] { drag("Splitter5", 25); }, {w.emulatorPane, w.multiGamePane}},
      {"Splitter1", [&] { drag("Splitter1", 20); }, {w.cartridgePane, w.messagesPane, w.directoryPane, w.gameListPane}},
      {"Splitter4",
       [&] { drag("Splitter4", -15); },
       {w.directoryPane, w.gameListPane, w.emulatorPane, w.multiGamePane}},
      // Wider: the left panels keep their widths, the right ones fill.
      {"wider window",
       [&] { w.resize(w.width() + 50, w.height()); },
       {w.messagesPane, w.gameListPane, w.multiGamePane}},
      // Taller: only the middle row grows.
      {"taller window", [&] { w.resize(w.width(), w.height() + 40); }, {w.directoryPane, w.gameListPane}},
  };
  for (const Move& move : moves) {
    std::map<Pane*, QSize> before;
    for (Pane* pane : w.paneList) before[pane] = pane->size();
    // A copy of the counts so far, so each move is judged by its own difference.
    const auto counted = shows;
    move.act();
    QCoreApplication::processEvents();
    for (Pane* pane : w.paneList) {
      const bool expected = move.refitted.count(pane) > 0;
      // Exactly one run is wanted: a pane re-fitted twice in one move fails just as one that was
      // missed.
      EXPECT_EQ(shows[pane] - counted.at(pane), expected ? 1 : 0)
          << move.what << ": " << pane->objectName().toStdString();
      EXPECT_EQ(pane->size() != before[pane], expected) << move.what << ": " << pane->objectName().toStdString();
      EXPECT_EQ(pane->geometry(), pane->hostPanel()->rect()) << move.what << ": the pane fills its panel";
    }
  }
  // (Qt's handle drag may land one pixel short: the grab area is wider than the bar.)
  EXPECT_NEAR(test::child<QSplitter>(&w, "pnlTop")->height(), top + 20, 1);
  // Splitter4 was dragged up by 15, which makes the row below it taller by 15. The later, taller
  // window gave its 40 pixels to the middle row alone.
  EXPECT_NEAR(test::child<QSplitter>(&w, "pnlRow3")->height(), bottom + 15, 1);
  EXPECT_NEAR(test::child<QFrame>(&w, "pnlExchangerTalk")->width(), cartridge - 40, 1);
}

TEST_F(MainWindowTest, MessagesReachTheMessagePaneOnlyOnceCallbacksAreSet) {
  // Until the first show no pane has a status callback, so these messages are dropped and not kept
  // for later: the message pane is still empty afterwards.
  for (Pane* pane : window->paneList) {
    EXPECT_FALSE(pane->onStatusMessage) << pane->objectName().toStdString();
    pane->statusMessage(kMessageError, "too early");
  }
  EXPECT_EQ(shown(), "");

  show();
  EXPECT_TRUE(shown().startsWith("Quelmix V2.2")) << shown().toStdString();
  EXPECT_EQ(test::firstCharColour(test::child<QTextEdit>(window->messagesPane, "reditMessages")), QColor(0, 255, 0));
  for (Pane* pane : window->paneList) {
    ASSERT_TRUE(pane->onStatusMessage) << pane->objectName().toStdString();
    // The pane's own name in the text shows which pane a message came from. The exact comparison
    // also shows that a new message replaces the old one.
    const QString text = "from " + pane->objectName();
    pane->statusMessage(kMessageProgress, text);
    EXPECT_EQ(shown(), text);
  }
}

TEST_F(MainWindowTest, FirstShowFocusesTheGameFilter) {
  show();
  // QWidget::focusWidget() names the child that gets the focus once the window is active, so the
  // check does not depend on the desktop activating the window.
  EXPECT_EQ(window->focusWidget(), test::child<QLineEdit>(window->gameListPane, "edtFilter"));
}

// A close while the card is written waits for the end of the operation (a flash or an SRAM load
// cut half way leaves a card no game runs from); one that only reads the card is cut.
TEST_F(MainWindowTest, CloseWaitsForAnOperationThatWritesTheCard) {
  // Declared outside the loop, since the folder and the ROM in it are deleted with this object and
  // the flash needs the file.
  QTemporaryDir dir;
  const QString rom = test::RomBuilder().title("CLOSE TEST").write(dir.path(), "game.gb");
  const struct {
    const char* operation;
    std::function<void(CartridgePane&, std::optional<bool>&)> start;
    bool writesCard;
  } cases[] = {
      {"flash",
       [&](CartridgePane& p, std::optional<bool>& r) {
         p.run(
             CartCommands::flashRom(rom), [](MessageColour, const QString&) {}, [&r](bool ok) { r = ok; });
       },
       true},
      {"check card", [](CartridgePane& p, std::optional<bool>&) { p.checkCard(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    window = std::make_unique<MainWindow>();
    show();
    // Set after show(), because the first show reads the settings and could replace a choice made
    // earlier.
    options().useSimulator = true;
    // Stays empty until the end callback runs, which keeps "not finished" apart from "failed".
    std::optional<bool> result;
    c.start(*window->cartridgePane, result);
    // The operation must still be running here, or the close below would meet an idle window and
    // prove nothing.
    ASSERT_TRUE(window->cartridgePane->busy());
    if (!c.writesCard) {
      EXPECT_TRUE(window->close());
      EXPECT_FALSE(window->isVisible());
      continue;  // the operation is cut when the window goes
    }
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->close());  // asked again: still one message
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shown(), "The window closes when the cartridge operation ends.");
    // No further close() follows: the request refused above is remembered and carried out when the
    // operation ends.
    ASSERT_TRUE(window->cartridgePane->waitIdle(120000));
    // An empty optional does not equal true, so this fails both when the flash failed and when its
    // callback never ran.
    EXPECT_EQ(result, true) << "the flash ran to its end";
    EXPECT_FALSE(window->isVisible()) << "the window closed when it ended";
  }
}

// GB Exchanger > Quit is the window's close: the settings are written, and while the card is
// written the window waits for the end of the operation.
TEST_F(MainWindowTest, QuitClosesAsTheWindowsCloseDoes) {
  QTemporaryDir dir;
  const QString rom = test::RomBuilder().title("QUIT TEST").write(dir.path(), "game.gb");
  show();
  options().useSimulator = true;
  auto* quit = window->findChild<QAction*>("Quit1");
  ASSERT_NE(quit, nullptr);
  std::optional<bool> result;
  window->cartridgePane->run(
      CartCommands::flashRom(rom), [](MessageColour, const QString&) {}, [&result](bool ok) { result = ok; });
  // Quit has something to wait for only while the pane is busy, so this has to hold before the
  // trigger.
  ASSERT_TRUE(window->cartridgePane->busy());
  quit->trigger();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(shown(), "The window closes when the cartridge operation ends.");
  ASSERT_TRUE(window->cartridgePane->waitIdle(120000));
  EXPECT_EQ(result, true) << "the flash ran to its end";
  EXPECT_FALSE(window->isVisible()) << "the window closed when it ended";

  // With the old file gone, one found at the end must have been written after this point. The new
  // window has no operation running, so Quit closes it at once.
  QFile::remove(AppPaths::settingsFile());
  window = std::make_unique<MainWindow>();
  show();
  window->findChild<QAction*>("Quit1")->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(QFile::exists(AppPaths::settingsFile())) << "the settings are written as the window closes";
}

}  // namespace
