#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include "gui/ChildWidget.h"
#include "gui/panes/PaneFixture.h"
#include "core/common/SettingsFile.h"
#include "gui/panes/DirectoryPane.h"
#include "support/QtPrinters.h"

namespace quelmix {
namespace {

using test::ScriptedDialogs;

// The selected folder's sub-folders come from the tree's listing thread.
void waitForListing(const DirectoryPane& pane) { pane.folderModel()->finishListings(); }

class DirectoryPaneTest : public ::testing::Test {
protected:
  void SetUp() override {
    pane.onRefreshGameList = [this] { reads << pane.directory(); };
  }
  ScriptedDialogs answers;
  DirectoryPane pane;
  QStringList reads;  // the directory at each refresh
};

TEST_F(DirectoryPaneTest, AsCreated) {
  EXPECT_EQ(pane.directory(), QDir::currentPath());
  EXPECT_EQ(test::child<QLabel>(&pane, "lblSelectedDir")->text(), "SELECTD DIR");
  EXPECT_TRUE(test::child<QCheckBox>(&pane, "chkAutoRead")->isChecked());
  EXPECT_EQ(test::child<QCheckBox>(&pane, "chkAutoRead")->text(), "Auto-Refresh");
  EXPECT_EQ(test::child<QToolButton>(&pane, "tbtnRefresh")->toolTip(), "Read Game List.");
  EXPECT_GE(test::child<QComboBox>(&pane, "DriveComboBox1")->findData(QString("/")), 0);
  EXPECT_TRUE(reads.isEmpty());
}

TEST_F(DirectoryPaneTest, SelectingADirectoryUpdatesTheLabelAndReads) {
  QTemporaryDir dir;
  pane.setDirectory(dir.path() + "/");
  EXPECT_EQ(pane.directory(), dir.path());
  EXPECT_EQ(test::child<QLabel>(&pane, "lblSelectedDir")->text(), dir.path());
  EXPECT_EQ(reads, QStringList{dir.path()});
  EXPECT_EQ(test::child<QTreeView>(&pane, "DirectoryListBox1")->currentIndex(), pane.folderModel()->index(dir.path()));

  // The same directory (letter case aside) or an empty text: nothing at all.
  pane.setDirectory(dir.path().toUpper());
  pane.setDirectory("");
  pane.setDirectory(dir.path());
  EXPECT_EQ(reads.size(), 1);

  // Without auto-refresh only the label follows.
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  test::child<QCheckBox>(&pane, "chkAutoRead")->setChecked(false);
  pane.setDirectory(dir.filePath("sub"));
  EXPECT_EQ(test::child<QLabel>(&pane, "lblSelectedDir")->text(), dir.filePath("sub"));
  EXPECT_EQ(reads.size(), 1);
  test::child<QToolButton>(&pane, "tbtnRefresh")->click();
  EXPECT_EQ(reads, (QStringList{dir.path(), dir.filePath("sub")}));
  EXPECT_TRUE(answers.infos().isEmpty());
}

TEST_F(DirectoryPaneTest, AMissingDirectoryIsReportedAndTheOldOneStays) {
  QTemporaryDir dir;
  pane.setDirectory(dir.path());
  reads.clear();
  pane.setDirectory(dir.filePath("gone"));
  EXPECT_EQ(answers.infos(), QStringList{"Directory " + dir.filePath("gone") + " not found."});
  EXPECT_EQ(pane.directory(), dir.path());
  EXPECT_TRUE(reads.isEmpty());
}

TEST_F(DirectoryPaneTest, DoubleClickingAFolderSelectsIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("child"));
  pane.setDirectory(dir.path());
  pane.openFolder(pane.folderModel()->index(dir.filePath("child")));
  EXPECT_EQ(pane.directory(), dir.filePath("child"));
  EXPECT_EQ(reads.last(), dir.filePath("child"));
}

// Return (or the keypad's Enter) in the tree reads the folder the keyboard is on, once, as
// "Read Game List." does, with auto-refresh on or off; the folder already selected is read again.
TEST_F(DirectoryPaneTest, ReturnInTheTreeReadsTheFolderItIsOn) {
  const struct {
    const char* what;
    bool autoRefresh;
    Qt::Key key;
    bool down;  // the arrow key first: from the selected folder to its first sub-folder
  } cases[] = {
      {"sub-folder, auto-refresh", true, Qt::Key_Return, true},
      {"sub-folder, no auto-refresh", false, Qt::Key_Return, true},
      {"keypad Enter", true, Qt::Key_Enter, true},
      {"the selected folder", true, Qt::Key_Return, false},
      {"the selected folder, no auto-refresh", false, Qt::Key_Return, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("first"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("second"));
    test::child<QCheckBox>(&pane, "chkAutoRead")->setChecked(true);
    pane.setDirectory(dir.path());
    waitForListing(pane);
    test::child<QCheckBox>(&pane, "chkAutoRead")->setChecked(c.autoRefresh);
    reads.clear();
    auto press = [this](int key) {
      QKeyEvent event(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      QCoreApplication::sendEvent(test::child<QTreeView>(&pane, "DirectoryListBox1"), &event);
    };
    if (c.down) press(Qt::Key_Down);
    press(c.key);
    const QString expected = c.down ? dir.filePath("first") : dir.path();
    EXPECT_EQ(reads, QStringList{expected});
    EXPECT_EQ(pane.directory(), expected);
    EXPECT_EQ(test::child<QLabel>(&pane, "lblSelectedDir")->text(), expected);
  }
  EXPECT_TRUE(answers.infos().isEmpty());
}

// A folder that went away after the tree listed it: the box, and nothing is read.
TEST_F(DirectoryPaneTest, ReturnOnAFolderThatWentAwayReadsNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
  pane.setDirectory(dir.path());
  test::child<QTreeView>(&pane, "DirectoryListBox1")->setCurrentIndex(pane.folderModel()->index(dir.filePath("gone")));
  ASSERT_TRUE(QDir(dir.path()).rmdir("gone"));
  reads.clear();
  QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(test::child<QTreeView>(&pane, "DirectoryListBox1"), &event);
  EXPECT_EQ(answers.infos(), QStringList{"Directory " + dir.filePath("gone") + " not found."});
  EXPECT_TRUE(reads.isEmpty());
  EXPECT_EQ(pane.directory(), dir.path());
}

// The tree under a ROM folder: its sub-folders (also through links), never its files.
TEST_F(DirectoryPaneTest, TheTreeShowsSubFoldersOnly) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  for (const char* sub : {"b", "A", "c", ".hidden"}) ASSERT_TRUE(d.mkdir(sub));
  for (const char* file : {"GAME.GB", "readme.txt", "c.gb"}) {
    QFile f(d.filePath(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::link(d.filePath("b"), d.filePath("linked")));
  ASSERT_TRUE(QFile::link(d.filePath("GAME.GB"), d.filePath("game-link.gb")));
  ASSERT_TRUE(QFile::link(d.filePath("gone"), d.filePath("dangling")));
  pane.setDirectory(dir.path());
  waitForListing(pane);

  const QModelIndex here = pane.folderModel()->index(dir.path());
  ASSERT_TRUE(here.isValid());
  EXPECT_TRUE(test::child<QTreeView>(&pane, "DirectoryListBox1")->isExpanded(here));
  QStringList names;
  for (int row = 0; row < pane.folderModel()->rowCount(here); ++row) {
    const QModelIndex child = pane.folderModel()->index(row, 0, here);
    names << child.data().toString();
    EXPECT_EQ(pane.folderModel()->filePath(child), d.filePath(names.last()));
    EXPECT_FALSE(child.data(Qt::DecorationRole).value<QIcon>().isNull());
  }
  EXPECT_EQ(names, (QStringList{"A", "b", "c", "linked"}));

  // A folder made meanwhile shows once a directory is selected again.
  ASSERT_TRUE(d.mkdir("new"));
  pane.setDirectory(d.filePath("A"));
  pane.setDirectory(dir.path());
  waitForListing(pane);
  EXPECT_EQ(pane.folderModel()->rowCount(pane.folderModel()->index(dir.path())), 5);
  EXPECT_EQ(pane.folderModel()->index(d.filePath("new")).data().toString(), "new");
}

// A ROM folder holds thousands of files: the window's thread does not list them to find the
// selected folder's sub-folders. Its rows come from the listing thread; a listing overtaken by
// another selection, or by the pane's end, is dropped.
TEST_F(DirectoryPaneTest, TheSelectedFolderIsListedOffTheWindowThread) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  for (const char* sub : {"roms/gb", "roms/gbc", "other/x"}) ASSERT_TRUE(d.mkpath(sub));
  pane.setDirectory(d.filePath("other"));
  pane.setDirectory(d.filePath("roms"));
  const QModelIndex here = test::child<QTreeView>(&pane, "DirectoryListBox1")->currentIndex();
  ASSERT_EQ(pane.folderModel()->filePath(here), d.filePath("roms"));
  EXPECT_TRUE(pane.folderModel()->listing(here));
  EXPECT_EQ(pane.folderModel()->rowCount(here), 0);
  EXPECT_TRUE(pane.folderModel()->hasChildren(here)) << "a folder not yet listed may hold folders";

  QStringList listed;
  QObject::connect(pane.folderModel(), &FolderTreeModel::folderListed, &pane,
                   [&](const QModelIndex& folder) { listed << pane.folderModel()->filePath(folder); });
  waitForListing(pane);
  EXPECT_EQ(listed, QStringList{d.filePath("roms")}) << "the listing of \"other\" was not dropped";
  ASSERT_EQ(pane.folderModel()->rowCount(here), 2);
  EXPECT_EQ(pane.folderModel()->index(0, 0, here).data().toString(), "gb");
  EXPECT_EQ(pane.folderModel()->index(1, 0, here).data().toString(), "gbc");
  EXPECT_TRUE(test::child<QTreeView>(&pane, "DirectoryListBox1")->isExpanded(here));

  // A folder without sub-folders loses its expand mark once listed.
  pane.setDirectory(d.filePath("roms/gb"));
  waitForListing(pane);
  EXPECT_FALSE(pane.folderModel()->hasChildren(test::child<QTreeView>(&pane, "DirectoryListBox1")->currentIndex()));

  // A pane that goes while a listing runs waits for it and takes no answer.
  {
    DirectoryPane another;
    another.onRefreshGameList = [] {};
    another.setDirectory(d.filePath("roms"));
  }
}

// The selected folder's sub-folders come after it is scrolled into view: they are brought into
// view below it, as they were when the tree listed them at once.
TEST_F(DirectoryPaneTest, TheSubFoldersThatComeLaterAreScrolledIntoView) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(d.mkdir(QString("folder %1").arg(i, 2, 10, QChar('0'))));
  ASSERT_TRUE(d.mkpath("roms/gb"));
  pane.resize(200, 300);
  pane.show();
  pane.setDirectory(d.filePath("roms"));
  waitForListing(pane);
  QCoreApplication::processEvents();
  QTreeView* tree = test::child<QTreeView>(&pane, "DirectoryListBox1");
  const QModelIndex roms = tree->currentIndex();
  const QModelIndex gb = pane.folderModel()->index(0, 0, roms);
  ASSERT_EQ(gb.data().toString(), "gb");
  // Rows in view from top to bottom (a row may run on sideways, behind the side scroll).
  auto inView = [tree](const QModelIndex& index) {
    const QRect r = tree->visualRect(index);
    return r.top() >= 0 && r.bottom() < tree->viewport()->height();
  };
  EXPECT_TRUE(inView(roms)) << "the selected folder is out of view";
  EXPECT_TRUE(inView(gb)) << "its sub-folder is out of view";
}

// In the pane's narrow width a deep folder's name is not cut off under the indentation: the tree
// grows as wide as its names and scrolls sideways to them.
TEST_F(DirectoryPaneTest, DeepFolderNamesShowWholeBehindASideScroll) {
  QTemporaryDir dir;
  QString deep = dir.path();
  for (const char* name : {"Game Boy Collection", "Puzzle and Action Games", "Saved Backups 2026"}) {
    deep += QString("/") + name;
    ASSERT_TRUE(QDir().mkpath(deep));
  }
  pane.resize(144, 300);
  pane.show();
  pane.setDirectory(deep);
  QCoreApplication::processEvents();

  QTreeView* tree = test::child<QTreeView>(&pane, "DirectoryListBox1");
  const QModelIndex shown = pane.folderModel()->index(deep);
  ASSERT_TRUE(shown.isValid());
  EXPECT_EQ(tree->currentIndex(), shown);
  QStyleOptionViewItem option;
  option.initFrom(tree);
  const int nameWidth = tree->itemDelegateForIndex(shown)->sizeHint(option, shown).width();
  const QRect at = tree->visualRect(shown);  // in the viewport, after any sideways scroll
  const int columnRight = tree->header()->sectionViewportPosition(0) + tree->header()->sectionSize(0);
  EXPECT_GE(columnRight - at.left(), nameWidth) << "the name is cut off at the column's edge";
  EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0) << "no way to scroll to the rest";
  EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());
  // and the tree stands scrolled to it: the selected name starts in view, not past the edge.
  EXPECT_GE(at.left(), 0);
  EXPECT_LT(at.left() + tree->indentation(), tree->viewport()->width()) << "the name is scrolled out of view";
  // Going up a level keeps that name in view too.
  pane.setDirectory(QFileInfo(deep).path());
  QCoreApplication::processEvents();
  const QRect parent = tree->visualRect(tree->currentIndex());
  EXPECT_GE(parent.left(), 0);
  EXPECT_LT(parent.left() + tree->indentation(), tree->viewport()->width());
}

TEST_F(DirectoryPaneTest, TheDirectoryIsKeptInTheSettings) {
  QTemporaryDir dir;
  SettingsFile settings(dir.filePath("settings.ini"));
  // Nothing stored: the program's own folder, written with a trailing separator.
  pane.loadSettings(settings);
  EXPECT_EQ(pane.directory(), QDir::cleanPath(QCoreApplication::applicationDirPath()));
  EXPECT_EQ(reads.size(), 1);

  settings.writeString("DIRECTORY", "CurrentDir", dir.path());
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  pane.loadSettings(settings);
  EXPECT_EQ(pane.directory(), dir.path());
  // The window opens with the stored folder's sub-folders in the tree.
  EXPECT_EQ(pane.folderModel()->rowCount(test::child<QTreeView>(&pane, "DirectoryListBox1")->currentIndex()), 1);
  pane.saveSettings(settings);
  EXPECT_EQ(settings.readString("DIRECTORY", "CurrentDir", ""), dir.path());

  settings.writeString("DIRECTORY", "CurrentDir", dir.filePath("gone"));
  pane.loadSettings(settings);
  EXPECT_EQ(answers.infos(), QStringList{"Directory " + dir.filePath("gone") + " not found."});
  EXPECT_EQ(pane.directory(), dir.path());
}

// A pane outside a main window with no reader set (the window sets one up only after creating
// its panes): a refresh, by the button or by choosing a folder, reads nothing and changes nothing.
TEST(DirectoryPane, RefreshWithNoReaderLeavesThePaneAsItWas) {
  ScriptedDialogs answers;
  DirectoryPane pane;
  QTemporaryDir dir;
  pane.setDirectory(dir.path());
  test::child<QToolButton>(&pane, "tbtnRefresh")->click();
  EXPECT_EQ(pane.directory(), dir.path());
  EXPECT_EQ(test::child<QLabel>(&pane, "lblSelectedDir")->text(), dir.path());
  EXPECT_TRUE(answers.infos().isEmpty());
}

}  // namespace
}  // namespace quelmix
