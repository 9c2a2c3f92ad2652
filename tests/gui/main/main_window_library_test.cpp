#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <memory>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>
#include <QComboBox>
#include <QFile>
#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>

#include "gui/ChildWidget.h"
#include "gui/panes/PaneFixture.h"
#include "support/RomFixture.h"
#include "core/common/AppPaths.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/MessagesPane.h"
#include "gui/panes/CartridgePane.h"
#include "core/common/SharedOptions.h"
#include "gui/panes/MultiGameListView.h"
#include "gui/panes/MultiGamePane.h"
#include "core/library/GameListModel.h"
#include "gui/panes/DirectoryPane.h"
#include "gui/panes/GameListPane.h"

namespace quelmix {
namespace {

using test::cacheFile;
using test::gameRom;
using test::ScriptedDialogs;
using test::writeFile;

// ALPHA (a.gb) and BETA (b.gb) in dir, which the settings name as the directory to read at start.
void twoGamesInTheSavedDirectory(const QTemporaryDir& dir) {
  writeFile(dir.filePath("a.gb"), gameRom("ALPHA").data());
  writeFile(dir.filePath("b.gb"), gameRom("BETA").data());
  writeFile(AppPaths::settingsFile(), ("[DIRECTORY]\nCurrentDir=" + dir.path() + "\n").toUtf8());
}

// The library inside the real window: the saved directory is read at start through the main
// window, and Directory > Refresh reads it again from the cache.
TEST(LibraryInMainWindow, TheSavedDirectoryIsReadAtStartAndOnRefresh) {
  QFile::remove(AppPaths::settingsFile());
  QFile::remove(cacheFile());
  QTemporaryDir dir;
  twoGamesInTheSavedDirectory(dir);
  ScriptedDialogs answers;
  {
    MainWindow window;
    window.show();
    GameListPane* games = window.gameListPane;
    EXPECT_EQ(test::child<QLabel>(window.directoryPane, "lblSelectedDir")->text(), dir.path());
    EXPECT_EQ(games->currentDirectory, dir.path());
    EXPECT_EQ(games->model()->rowCount(), 2);
    EXPECT_EQ(games->newCount, 2);
    window.findChild<QAction*>("Refresh1")->trigger();
    EXPECT_EQ(games->cachedCount, 2);
    EXPECT_EQ(games->newCount, 0);
    window.close();
  }
  EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join("; ").toStdString();
  GameCache saved;
  saved.loadFromFile(cacheFile());
  EXPECT_EQ(saved.count(), 2);
  QFile::remove(AppPaths::settingsFile());
  QFile::remove(cacheFile());
}

// Directory > Open Folder... selects the folder chosen in the folder dialog and reads it; a
// cancelled dialog changes nothing.
TEST(LibraryInMainWindow, OpenFolderReadsTheChosenFolder) {
  QFile::remove(AppPaths::settingsFile());
  QTemporaryDir first, second;
  writeFile(first.filePath("a.gb"), gameRom("ALPHA").data());
  writeFile(second.filePath("b.gb"), gameRom("BETA").data());
  writeFile(second.filePath("c.gb"), gameRom("GAMMA").data());
  writeFile(AppPaths::settingsFile(), ("[DIRECTORY]\nCurrentDir=" + first.path() + "\n").toUtf8());
  ScriptedDialogs answers;
  {
    MainWindow window;
    window.show();
    GameListPane* games = window.gameListPane;
    ASSERT_EQ(games->currentDirectory, first.path());
    QAction* open = window.findChild<QAction*>("OpenFolder1");
    ASSERT_NE(open, nullptr);
    open->trigger();  // cancelled
    EXPECT_EQ(answers.folderTitles, QStringList{"Open Folder"});
    EXPECT_EQ(games->currentDirectory, first.path());

    // With auto-refresh off the folder is read all the same, once.
    test::child<QCheckBox>(window.directoryPane, "chkAutoRead")->setChecked(false);
    answers.folderAnswers = {second.path()};
    open->trigger();
    EXPECT_EQ(window.directoryPane->directory(), second.path());
    EXPECT_EQ(games->currentDirectory, second.path());
    EXPECT_EQ(games->model()->rowCount(), 2);
    EXPECT_EQ(games->newCount, 2);
    window.close();
  }
  EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join("; ").toStdString();
  QFile::remove(AppPaths::settingsFile());
  QFile::remove(cacheFile());
}

// The game list's own menu, opened with the right mouse button on a row: its items do what a
// drop of the row's game on the cartridge pane, the emulator pane and the multi-game builder
// does, chosen with the keyboard or the mouse. Off the rows nothing is selected and only the
// view styles can be chosen.
TEST(LibraryInMainWindow, TheGameMenuDoesWhatTheDropsDo) {
  QFile::remove(AppPaths::settingsFile());
  QTemporaryDir dir;
  twoGamesInTheSavedDirectory(dir);
  ScriptedDialogs answers;
  {
    MainWindow window;
    window.show();
    options().useSimulator = true;
    options().emulatorFileName = "/bin/true";
    GameListPane* games = window.gameListPane;
    QAbstractItemView* view = games->shownView();
    ASSERT_EQ(games->model()->rowCount(), 2);
    auto shown = [&] { return test::child<QTextEdit>(window.messagesPane, "reditMessages")->toPlainText(); };
    // The message pane keeps one line; the cartridge pane's lines are kept here as well.
    QStringList cartLines;
    const auto post = window.cartridgePane->onStatusMessage;
    window.cartridgePane->onStatusMessage = [&](MessageColour c, const QString& t) {
      cartLines << t;
      post(c, t);
    };
    int row = -1;
    for (int r = 0; r < 2; ++r)
      if (games->model()->index(r, 0).data().toString() == "BETA") row = r;
    ASSERT_GE(row, 0);
    // Right button pressed and released on a point, then the menu it asks for.
    auto rightClick = [&](QPoint at) {
      for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), Qt::RightButton,
                      type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
      }
      QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
      QApplication::sendEvent(view->viewport(), &menu);
      return test::child<QMenu>(games, "pmenuGame")->isVisible();
    };
    auto key = [&](int k) {
      QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_F ? "f" : QString());
      QApplication::sendEvent(test::child<QMenu>(games, "pmenuGame"), &press);
    };
    const QPoint onBeta = view->visualRect(games->model()->index(row, 0)).center();

    ASSERT_TRUE(rightClick(onBeta));
    EXPECT_EQ(games->selectedGames().size(), 1u);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);  // the third item
    EXPECT_FALSE(test::child<QMenu>(games, "pmenuGame")->isVisible());
    ASSERT_EQ(test::child<MultiGameListView>(window.multiGamePane, "lviewGBExchange")->entryCount(), 1);
    EXPECT_EQ(test::child<MultiGameListView>(window.multiGamePane, "lviewGBExchange")->findCaption("BETA"), 0);

    ASSERT_TRUE(rightClick(onBeta));
    const QPoint item =
        test::child<QMenu>(games, "pmenuGame")->actionGeometry(test::child<QAction>(games, "PlayInEmulator1")).center();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, item, test::child<QMenu>(games, "pmenuGame")->mapToGlobal(item), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(test::child<QMenu>(games, "pmenuGame"), &e);
    }
    EXPECT_EQ(shown(), "Running BETA.");

    ASSERT_TRUE(rightClick(onBeta));
    key(Qt::Key_F);  // the first item's letter
    EXPECT_EQ(shown(), "Flashing rom with BETA");
    ASSERT_TRUE(window.cartridgePane->waitIdle(120000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(cartLines.contains("Flashed Rom OK.")) << cartLines.join("; ").toStdString();

    // Below the rows: nothing selected, the game items cannot be chosen; the styles can.
    // The point is taken from the last row's place: rows are as tall as the font makes them,
    // and the window is made tall enough for room below them.
    window.resize(window.width(), window.height() + 300);
    QCoreApplication::processEvents();
    const QRect lastRow = view->visualRect(games->model()->index(games->model()->rowCount() - 1, 0));
    const QPoint belowRows(5, (lastRow.bottom() + view->viewport()->height()) / 2);
    ASSERT_LT(lastRow.bottom() + 1, belowRows.y()) << "no room below the rows: " << view->viewport()->height();
    ASSERT_FALSE(view->indexAt(belowRows).isValid());
    ASSERT_TRUE(rightClick(belowRows));
    EXPECT_TRUE(games->selectedGames().empty());
    for (QAction* a : {test::child<QAction>(games, "FlashToCartridge1"), test::child<QAction>(games, "PlayInEmulator1"),
                       test::child<QAction>(games, "AddToMultiGameList1")})
      EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(test::child<QMenu>(games, "pmenuGame")->actions().contains(test::child<QAction>(games, "LargeIcons1")));
    test::child<QMenu>(games, "pmenuGame")->close();
    window.close();
  }
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join("; ").toStdString();
  options() = SharedOptions{};
  QFile::remove(AppPaths::settingsFile());
  QFile::remove(cacheFile());
}

// A window destroyed while shown (no close first) with a game selected and the focus in the
// filter box: as the pane's tool bar goes the focus moves into the list, whose selection signals
// must not reach the game list's records, freed by then (a sanitizer build sees the read).
TEST(LibraryInMainWindow, DestroyedWhileShownWithTheFocusInTheFilter) {
  QFile::remove(AppPaths::settingsFile());
  QTemporaryDir dir;
  twoGamesInTheSavedDirectory(dir);
  ScriptedDialogs answers;
  auto window = std::make_unique<MainWindow>();
  window->show();
  QAbstractItemView* list = window->gameListPane->shownView();
  ASSERT_EQ(list->model()->rowCount(), 2);
  list->selectionModel()->clearCurrentIndex();
  list->selectionModel()->select(list->model()->index(1, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  window->activateWindow();
  test::child<QLineEdit>(window->gameListPane, "edtFilter")->setFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), test::child<QLineEdit>(window->gameListPane, "edtFilter"));
  window.reset();
  EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join("; ").toStdString();
  QFile::remove(AppPaths::settingsFile());
  QFile::remove(cacheFile());
}

}  // namespace
}  // namespace quelmix
