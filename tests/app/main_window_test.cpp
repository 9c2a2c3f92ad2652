/*
 * Runs the real main window in the test process and checks what a user would see of it: placement,
 * panes in their panels, splitters, messages and closing. The fixture builds the window before a
 * test but leaves it hidden, so a test can look at it before show(), where the panes get their
 * message callbacks and the banner appears. Splitter moves go to the named handles as mouse
 * events, and messages are read back as the message pane's text. The closing tests start a
 * cartridge operation on the simulator and check whether the window waits for it.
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
  // The base fixture goes first, so that whatever it prepares is in place when the window is
  // built. TearDown keeps the opposite order and destroys the window while the base fixture is
  // still set up.
  void SetUp() override {
    AppTest::SetUp();
    window = std::make_unique<TfrmMain>();
  }
  void TearDown() override {
    // A test may have destroyed the window itself already; resetting an empty pointer does
    // nothing.
    window.reset();
    AppTest::TearDown();
  }
  // Queued events are handled before this returns, so a caller can compare sizes and positions
  // straight away.
  void show() {
    window->show();
    QCoreApplication::processEvents();
  }
  // The result is null when no splitter handle has that name, and callers have to check for it.
  QSplitterHandle* handleNamed(const char* name) { return window->findChild<QSplitterHandle*>(name); }

  // Drags a splitter bar by delta pixels across its orientation, as the mouse would.
  void drag(const char* name, int delta) {
    // ASSERT_NE returns from this helper alone. With a wrong name the failure is recorded, but the
    // calling test runs on without the drag.
    QSplitterHandle* handle = handleNamed(name);
    ASSERT_NE(handle, nullptr) << name;
    const QPoint start = handle->rect().center();
    // Qt calls a splitter Horizontal when its panels lie side by side, so its bar moves in x; the
    // bar between two rows moves in y. A delta of -40 on a Horizontal one ends at start + (-40,
    // 0), which is a drag to the left.
    const QPoint end = handle->orientation() == Qt::Horizontal ? start + QPoint(delta, 0) : start + QPoint(0, delta);
    // The last argument gives the buttons held after the event: left during the press and the
    // move, none at the release. sendEvent delivers before it returns, so the event can live on
    // the stack.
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
  std::map<TfrmQuelmPane*, int> countShows() {
    std::map<TfrmQuelmPane*, int> counts;
    for (TfrmQuelmPane* pane : window->paneList) {
      counts[pane] = 0;
      QObject::connect(pane, &TfrmQuelmPane::formShown, [&counts, pane] { ++counts[pane]; });
    }
    return counts;
  }

  // Reads the text as the user sees it, without colours. A new message replaces the one before, so
  // tests can compare the whole text with the latest message.
  QString shown() const { return window->frmMessages->reditMessages->toPlainText(); }

  std::unique_ptr<TfrmMain> window;
};

TEST_F(MainWindow, CaptionReadsProductAndVersion) { EXPECT_EQ(window->windowTitle(), "Quelmix (V2.2)"); }

TEST_F(MainWindow, FirstStartStandsAtDesignedPlaceWithDesignedRows) {
  show();
  EXPECT_EQ(window->geometry(), QRect(268, 249, 600, 452));
  EXPECT_EQ(window->pnlTop->height(), 89);
  EXPECT_EQ(window->pnlRow3->height(), 161);
  // The middle row has no designed height: it takes what the two fixed rows and the two 3-pixel
  // bars between the rows leave over.
  EXPECT_EQ(window->panel1->height(), window->rows->height() - 89 - 161 - 2 * 3);
  EXPECT_EQ(window->pnlExchangerTalk->width(), 408);
  // 144 as designed, or wider where the font makes the tool bar need more to show its button.
  const int directoryWidth = std::max(144, window->pnlDirectory->minimumWidth());
  EXPECT_EQ(window->pnlDirectory->width(), directoryWidth);
  EXPECT_EQ(window->pnlEmulator->width(), 158);
  // QRect::right() is x + width - 1, so a panel that reaches the right edge of rows 600 pixels
  // wide ends at 599.
  for (QFrame* right : {window->pnlMessages, window->pnlGames, window->pnlMultiBuild})
    EXPECT_EQ(right->geometry().right(), window->rows->width() - 1) << right->objectName().toStdString();
  // Qt widens a thin handle for grabbing, over the panels' edges; the gap stays 3 pixels.
  for (const char* name : {"Splitter1", "Splitter2", "Splitter3", "Splitter4", "Splitter5"})
    EXPECT_NE(handleNamed(name), nullptr) << name;
  EXPECT_EQ(handleNamed("Splitter1")->orientation(), Qt::Vertical) << "a horizontal bar between rows";
  EXPECT_EQ(handleNamed("Splitter4")->orientation(), Qt::Vertical);
  // bottom() is likewise the last pixel inside the panel, hence the extra - 1. With the top row at
  // 0 and 89 high, bottom() is 88, the next row starts at 92, and 92 - 88 - 1 gives the gap of 3.
  EXPECT_EQ(window->panel1->y() - window->pnlTop->geometry().bottom() - 1, 3);
  EXPECT_EQ(window->pnlRow3->y() - window->panel1->geometry().bottom() - 1, 3);
  // Side by side the left panel starts at 0, so its width is also the x where the gap begins: 408
  // + 3 puts the message panel at 411.
  EXPECT_EQ(window->pnlMessages->x() - 408, 3);
  EXPECT_EQ(window->pnlGames->x() - directoryWidth, 3);
  EXPECT_EQ(window->pnlMultiBuild->x() - 158, 3);
}

// The order of paneList matters beyond this test, because the window walks the list when it loads,
// saves and frees the panes. The table below follows that order, not the order of the rows on
// screen.
TEST_F(MainWindow, SixPanesInTheirHostPanelsInCreationOrder) {
  ASSERT_EQ(window->paneList.size(), 6u);
  const std::vector<std::pair<TfrmQuelmPane*, QFrame*>> expected = {
      {window->frmDirectory, window->pnlDirectory}, {window->frmGames, window->pnlGames},
      {window->frmMessages, window->pnlMessages},   {window->frmEmulator, window->pnlEmulator},
      {window->frmExchangerTalk, window->pnlExchangerTalk}, {window->frmMultiBuild, window->pnlMultiBuild}};
  show();
  for (size_t i = 0; i < expected.size(); ++i) {
    auto [pane, host] = expected[i];
    EXPECT_EQ(window->paneList[i], pane) << i;
    EXPECT_EQ(pane->parentWidget(), host) << i;
    // A child's geometry is given in its parent's coordinates, so equality with the host's rect()
    // means the pane starts at 0,0 and covers the whole panel.
    EXPECT_EQ(pane->geometry(), host->rect()) << i;
    EXPECT_EQ(TfrmQuelmPane::resizeHandlerOf(host), pane) << i;
  }
  EXPECT_EQ(window->frmMultiBuild->cartridgePane, window->frmExchangerTalk);
  EXPECT_EQ(window->frmGames->multiBuild, window->frmMultiBuild);
  EXPECT_EQ(quelmix::mainWindow(), window.get());
  // Destroying the window has to clear the global pointer. The pane pointers in the table dangle
  // from here on and are not used again.
  window.reset();
  EXPECT_EQ(quelmix::mainWindow(), nullptr);
}

TEST_F(MainWindow, FirstShowRunsEveryPanesShowHandlerOnce) {
  auto shows = countShows();
  show();
  for (auto [pane, count] : shows) EXPECT_EQ(count, 1) << pane->objectName().toStdString();
  window->hide();
  window->show();
  QCoreApplication::processEvents();
  for (auto [pane, count] : shows) EXPECT_EQ(count, 2) << "shown again: " << pane->objectName().toStdString();
}

// Which panes a splitter drag or a window resize re-fits: exactly those whose panel changed size.
TEST_F(MainWindow, SplitterDragsAndResizingRefitOnlyPanesWhosePanelChangedSize) {
  auto shows = countShows();
  show();
  TfrmMain& w = *window;
  // One step of the sequence: a label for failure texts, the action, and the panes whose size it
  // has to change. A pane left out of the set must keep its size.
  struct Move {
    const char* what;
    std::function<void()> act;
    std::set<TfrmQuelmPane*> refitted;
  };
  // The steps run one after another in the same window, so each starts from the sizes the last one
  // left. Splitter2, 3 and 5 split a row into left and right and touch that row's two panes.
  // Splitter1 and 4 lie between rows and touch the four panes of both neighbours.
  const std::vector<Move> moves = {
      {"Splitter2", [&] { drag("Splitter2", -40); }, {w.frmExchangerTalk, w.frmMessages}},
      {"Splitter3", [&] { drag("Splitter3", 30); }, {w.frmDirectory, w.frmGames}},
      {"Splitter5", [&] { drag("Splitter5", 25); }, {w.frmEmulator, w.frmMultiBuild}},
      {"Splitter1", [&] { drag("Splitter1", 20); }, {w.frmExchangerTalk, w.frmMessages, w.frmDirectory, w.frmGames}},
      {"Splitter4", [&] { drag("Splitter4", -15); }, {w.frmDirectory, w.frmGames, w.frmEmulator, w.frmMultiBuild}},
      // Wider: the left panels keep their widths, the right ones fill.
      {"wider window", [&] { w.resize(w.width() + 50, w.height()); }, {w.frmMessages, w.frmGames, w.frmMultiBuild}},
      // Taller: only the middle row grows.
      {"taller window", [&] { w.resize(w.width(), w.height() + 40); }, {w.frmDirectory, w.frmGames}},
  };
  for (const Move& move : moves) {
    std::map<TfrmQuelmPane*, QSize> before;
    // Sizes are recorded anew before each step, since the moves add up and are never undone.
    for (TfrmQuelmPane* pane : w.paneList) before[pane] = pane->size();
    const auto counted = shows;
    move.act();
    QCoreApplication::processEvents();
    for (TfrmQuelmPane* pane : w.paneList) {
      const bool expected = move.refitted.count(pane) > 0;
      EXPECT_EQ(shows[pane] - counted.at(pane), expected ? 1 : 0) << move.what << ": " << pane->objectName().toStdString();
      EXPECT_EQ(pane->size() != before[pane], expected) << move.what << ": " << pane->objectName().toStdString();
      EXPECT_EQ(pane->geometry(), pane->hostPanel()->rect()) << move.what << ": the pane fills its panel";
    }
  }
  // (Qt's handle drag may land one pixel short: the grab area is wider than the bar.)
  EXPECT_NEAR(w.pnlTop->height(), 89 + 20, 1);
  // Dragging Splitter4 up by 15 takes height from the middle row and gives it to the bottom one,
  // 161 to 176. The 40 pixels the window grew later went to the middle row, so they do not show in
  // either figure here.
  EXPECT_NEAR(w.pnlRow3->height(), 161 + 15, 1);
  EXPECT_NEAR(w.pnlExchangerTalk->width(), 408 - 40, 1);
}

// Before the first show a pane can already be asked to post a message; with no callback set the
// text is dropped and does not turn up later.
TEST_F(MainWindow, MessagesReachTheMessagePaneOnlyOnceCallbacksAreSet) {
  for (TfrmQuelmPane* pane : window->paneList) {
    EXPECT_FALSE(pane->onStatusMessage) << pane->objectName().toStdString();
    pane->statusMessage(clMsgError, "too early");
  }
  EXPECT_EQ(shown(), "");

  show();
  EXPECT_TRUE(shown().startsWith("Quelmix V2.2")) << shown().toStdString();
  EXPECT_EQ(test::firstCharColour(window->frmMessages->reditMessages), QColor(0, 255, 0));
  // Each pane posts a text with its own name, so a pane wired to nothing would leave its
  // predecessor's text standing and fail.
  for (TfrmQuelmPane* pane : window->paneList) {
    ASSERT_TRUE(pane->onStatusMessage) << pane->objectName().toStdString();
    const QString text = "from " + pane->objectName();
    pane->statusMessage(clMsgProgress, text);
    EXPECT_EQ(shown(), text);
  }
}

TEST_F(MainWindow, FirstShowFocusesTheGameFilter) {
  show();
  // QWidget::focusWidget() gives the child that last took the focus within this window. Unlike the
  // application's focus widget, it does not need the window to be active on the desktop.
  EXPECT_EQ(window->focusWidget(), window->frmGames->edtFilter);
}

// A close while the card is written waits for the end of the operation (a flash or an SRAM load
// cut half way leaves a card no game runs from); one that only reads the card is cut.
TEST_F(MainWindow, CloseWaitsForAnOperationThatWritesTheCard) {
  QTemporaryDir dir;
  const QString rom = test::RomBuilder().title("CLOSE TEST").write(dir.path(), "game.gb");
  // start launches the operation and returns while it runs. The flash stores its outcome through
  // the reference it is given; the card check has no use for it.
  const struct {
    const char* operation;
    std::function<void(TfrmExchangerTalk&, std::optional<bool>&)> start;
    bool writesCard;
  } cases[] = {
      {"flash", [&](TfrmExchangerTalk& p, std::optional<bool>& r) {
         p.run(CartCommands::flashRom(rom), [](MsgColour, const QString&) {}, [&r](bool ok) { r = ok; });
       },
       true},
      {"check card", [](TfrmExchangerTalk& p, std::optional<bool>&) { p.tbtnCheckCardClick(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    window = std::make_unique<TfrmMain>();
    show();
    // Set after show(), because the first show reads the stored settings into the options and
    // could replace an earlier choice.
    options().useSimulator = true;
    std::optional<bool> result;
    c.start(*window->frmExchangerTalk, result);
    // Without a running operation the close would be accepted at once, and the checks below would
    // prove nothing about waiting.
    ASSERT_TRUE(window->frmExchangerTalk->busy());
    if (!c.writesCard) {
      EXPECT_TRUE(window->close());
      EXPECT_FALSE(window->isVisible());
      continue;  // the operation is cut when the window goes
    }
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->close());  // asked again: still one message
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shown(), "The window closes when the cartridge operation ends.");
    // The flash callback writes to the local result, so the operation has to end before this round
    // of the loop does.
    ASSERT_TRUE(window->frmExchangerTalk->waitIdle(120000));
    // An empty optional does not equal true either, so this also fails if the callback never ran.
    EXPECT_EQ(result, true) << "the flash ran to its end";
    EXPECT_FALSE(window->isVisible()) << "the window closed when it ended";
  }
}

// GB Exchanger > Quit is the window's close: the settings are written, and while the card is
// written the window waits for the end of the operation.
TEST_F(MainWindow, QuitClosesAsTheWindowsCloseDoes) {
  QTemporaryDir dir;
  const QString rom = test::RomBuilder().title("QUIT TEST").write(dir.path(), "game.gb");
  show();
  options().useSimulator = true;
  auto* quit = window->findChild<QAction*>("Quit1");
  ASSERT_NE(quit, nullptr);
  std::optional<bool> result;
  window->frmExchangerTalk->run(CartCommands::flashRom(rom), [](MsgColour, const QString&) {},
                                [&result](bool ok) { result = ok; });
  ASSERT_TRUE(window->frmExchangerTalk->busy());
  quit->trigger();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(shown(), "The window closes when the cartridge operation ends.");
  ASSERT_TRUE(window->frmExchangerTalk->waitIdle(120000));
  EXPECT_EQ(result, true) << "the flash ran to its end";
  EXPECT_FALSE(window->isVisible()) << "the window closed when it ended";

  // The first close may have left a settings file behind, which would satisfy the last check even
  // if the second quit wrote nothing.
  QFile::remove(AppPaths::settingsFile());
  window = std::make_unique<TfrmMain>();
  show();
  // No operation runs in this second window, so the same menu item closes it immediately.
  window->findChild<QAction*>("Quit1")->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(QFile::exists(AppPaths::settingsFile())) << "the settings are written as the window closes";
}

}  // namespace
