/*
 * Runs a real TfrmMain over a temporary folder holding two ROM files and checks the directory
 * pane, the games pane and the cache file against each other. The settings file must exist before
 * the window is built, and the saved cache is loaded only after the window's scope has ended. Both
 * files sit at fixed application paths, so the test removes them before and after its run.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>

#include "PaneFixture.h"
#include "RomFixture.h"
#include "common/AppPaths.h"
#include "app/UfrmMain.h"
#include "library/GameListModel.h"
#include "library/UfrmDirectory.h"
#include "library/UfrmGames.h"

namespace quelmix {
namespace {

using test::CacheFile;
using test::GameRom;
using test::ScriptedDialogs;
using test::WriteFile;

// The library inside the real window: the saved directory is read at start through the main
// window, and Directory > Refresh reads it again from the cache.
TEST(LibraryInMainWindow, TheSavedDirectoryIsReadAtStartAndOnRefresh) {
  QFile::remove(AppPaths::SettingsFile());
  QFile::remove(CacheFile());
  QTemporaryDir dir;
  WriteFile(dir.filePath("a.gb"), GameRom("ALPHA").Data());
  WriteFile(dir.filePath("b.gb"), GameRom("BETA").Data());
  WriteFile(AppPaths::SettingsFile(), ("[DIRECTORY]\nCurrentDir=" + dir.path() + "\n").toUtf8());
  ScriptedDialogs answers;
  {
    TfrmMain window;
    window.show();
    TfrmGames* games = window.frmGames;
    EXPECT_EQ(window.frmDirectory->lblSelectedDir->text(), dir.path());
    EXPECT_EQ(games->CurrentDirectory, dir.path());
    EXPECT_EQ(games->Model()->rowCount(), 2);
    EXPECT_EQ(games->NewCount, 2);
    // Neither ROM changed since the start, so both move from new to cached: 2 new and 0 cached
    // become 0 new and 2 cached.
    window.findChild<QAction*>("Refresh1")->trigger();
    EXPECT_EQ(games->CachedCount, 2);
    EXPECT_EQ(games->NewCount, 0);
    window.close();
  }
  EXPECT_TRUE(answers.Errors().isEmpty()) << answers.Errors().join("; ").toStdString();
  TGameCache saved;
  saved.LoadFromFile(CacheFile());
  EXPECT_EQ(saved.Count(), 2);
  QFile::remove(AppPaths::SettingsFile());
  QFile::remove(CacheFile());
}

}  // namespace
}  // namespace quelmix
