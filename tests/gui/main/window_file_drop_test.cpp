// A file manager's files dropped on the main window where no pane takes them (the message pane,
// the directory pane): ROM files open the window on the first one's folder with those games
// selected, as files named on the command line do; anything else changes nothing, and files
// that are not ROMs are named in the status pane. The panes that take drops keep them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <functional>
#include <memory>

#include "core/common/AppPaths.h"
#include "core/common/LocalFiles.h"
#include "core/common/SharedOptions.h"
#include "core/library/GameListModel.h"
#include "gui/ChildWidget.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/CartridgePane.h"
#include "gui/panes/DirectoryPane.h"
#include "gui/panes/GameListPane.h"
#include "gui/panes/MessagesPane.h"
#include "gui/panes/PaneFixture.h"
#include "link/sim/SimProgrammer.h"
#include "support/GameDropDriver.h"
#include "support/RomFixture.h"
#include "support/ScriptedDialogs.h"

namespace quelmix {
namespace {

using test::RomBuilder;

// "file://" and the path's bytes, percent-encoded as a file manager writes them.
QByteArray fileUri(const QByteArray& pathBytes) { return "file://" + pathBytes.toPercentEncoding("/"); }

// The stored folder "start" holds STARTER; "roms" holds ALPHA, BETA, RAWNAME under a name that is
// not UTF-8, a text file and a folder.
class WindowFileDrop : public ::testing::Test {
public:
  QString start() const { return dir_.filePath("start"); }
  QString roms() const { return dir_.filePath("roms"); }
  QByteArray romUri(const QByteArray& name) const { return fileUri(QFile::encodeName(roms()) + "/" + name); }

protected:
  void SetUp() override {
    QFile::remove(AppPaths::settingsFile());
    QFile::remove(test::cacheFile());
    ASSERT_TRUE(QDir(dir_.path()).mkpath("start"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath("roms/sub"));
    test::writeFile(start() + "/starter.gb", test::gameRom("STARTER").data());
    test::writeFile(roms() + "/alpha game.gb", test::gameRom("ALPHA").data());
    test::writeFile(roms() + "/beta.gbc", test::gameRom("BETA").data());
    test::writeFile(roms() + "/notes.txt", QByteArray("not a game\n").repeated(100));
    raw_ = std::make_unique<test::RawFile>(roms(), "caf\xE9.gb", test::gameRom("RAWNAME").data());
  }
  void TearDown() override {
    raw_.reset();
    QFile::remove(AppPaths::settingsFile());
    QFile::remove(test::cacheFile());
  }

  // A window on "start" with an empty cache (a close stores the folder shown), its cartridge
  // pane on the simulator.
  std::unique_ptr<MainWindow> openWindow() {
    QFile::remove(test::cacheFile());
    test::writeFile(AppPaths::settingsFile(), ("[DIRECTORY]\nCurrentDir=" + start() + "\n").toUtf8());
    auto window = std::make_unique<MainWindow>();
    window->show();
    options().useSimulator = true;
    window->cartridgePane->showPortChoice();
    return window;
  }
  static QString lastLine(const MainWindow& window) {
    return test::child<QTextEdit>(window.messagesPane, "reditMessages")->toPlainText();
  }
  static QStringList selectedTitles(const MainWindow& window) {
    QStringList titles;
    for (const DraggedGame& game : window.gameListPane->selectedGames()) titles << game.caption;
    titles.sort();
    return titles;
  }
  static QStringList listedTitles(const MainWindow& window) {
    QStringList titles;
    for (int row = 0; row < window.gameListPane->model()->rowCount(); ++row)
      titles << window.gameListPane->model()->index(row, 0).data().toString();
    titles.sort();
    return titles;
  }

  QTemporaryDir dir_;
  std::unique_ptr<test::RawFile> raw_;
  test::ScriptedDialogs answers_;
};

struct DropCase {
  const char* what;
  // The dropped data, made from the test's folders.
  std::function<void(WindowFileDrop&, QMimeData&)> fill;
  bool taken;            // the window welcomes the drag
  bool opensRoms;        // the list shows "roms" afterwards, else still "start"
  QStringList listed;    // the list's titles afterwards, sorted
  QStringList selected;  // the selected titles, sorted; none: as they were before
  const char* lastLine;  // the status pane's line afterwards; null: as it was before
};

QByteArray uriLines(const QList<QByteArray>& uris) { return uris.join("\r\n") + "\r\n"; }

TEST_F(WindowFileDrop, RomFilesDroppedOffThePanesOpenTheirFolderWithThemSelected) {
  const QStringList inStart{"STARTER"};
  const QStringList inRoms{"ALPHA", "BETA", "RAWNAME"};
  const DropCase cases[] = {
      {"one ROM",
       [](WindowFileDrop& t, QMimeData& m) { m.setData("text/uri-list", uriLines({t.romUri("beta.gbc")})); },
       true,
       true,
       inRoms,
       {"BETA"},
       "0 read from cache, 3 new games."},
      {"two ROMs in one folder",
       [](WindowFileDrop& t, QMimeData& m) {
         m.setData("text/uri-list", uriLines({t.romUri("beta.gbc"), t.romUri("alpha game.gb")}));
       },
       true,
       true,
       inRoms,
       {"ALPHA", "BETA"},
       "0 read from cache, 3 new games."},
      {"a name that is not UTF-8",
       [](WindowFileDrop& t, QMimeData& m) { m.setData("text/uri-list", uriLines({t.romUri("caf\xE9.gb")})); },
       true,
       true,
       inRoms,
       {"RAWNAME"},
       "0 read from cache, 3 new games."},
      {"a folder",
       [](WindowFileDrop& t, QMimeData& m) { m.setData("text/uri-list", uriLines({t.romUri("sub")})); },
       true,
       false,
       inStart,
       {},
       "ROMS/sub is not a file."},
      {"a file that is not a ROM",
       [](WindowFileDrop& t, QMimeData& m) { m.setData("text/uri-list", uriLines({t.romUri("notes.txt")})); },
       true,
       false,
       inStart,
       {},
       "ROMS/notes.txt is not a Game Boy ROM."},
      {"a ROM and a file that is not one",
       [](WindowFileDrop& t, QMimeData& m) {
         m.setData("text/uri-list", uriLines({t.romUri("beta.gbc"), t.romUri("notes.txt")}));
       },
       true,
       false,
       inStart,
       {},
       "ROMS/notes.txt is not a Game Boy ROM."},
      {"a file on another computer",
       [](WindowFileDrop&, QMimeData& m) { m.setData("text/uri-list", uriLines({"http://example.com/beta.gbc"})); },
       true,
       false,
       inStart,
       {},
       "Only files on this computer can be dropped here: http://example.com/beta.gbc."},
      {"text",
       [](WindowFileDrop& t, QMimeData& m) { m.setText(t.roms() + "/beta.gbc"); },
       false,
       false,
       inStart,
       {},
       nullptr},
  };
  struct Target {
    const char* what;
    std::function<QWidget*(MainWindow&)> widget;
  };
  const Target targets[] = {
      {"message pane", [](MainWindow& w) { return test::child<QWidget>(w.messagesPane, "reditMessages"); }},
      {"directory pane's folders",
       [](MainWindow& w) { return test::child<QTreeView>(w.directoryPane, "DirectoryListBox1")->viewport(); }},
      {"directory pane's folder name",
       [](MainWindow& w) { return test::child<QWidget>(w.directoryPane, "lblSelectedDir"); }},
  };
  for (const Target& target : targets) {
    for (const DropCase& c : cases) {
      SCOPED_TRACE(std::string(target.what) + ": " + c.what);
      auto window = openWindow();
      ASSERT_EQ(window->gameListPane->currentDirectory, start());
      const QString before = lastLine(*window);
      const QStringList selectedBefore = selectedTitles(*window);
      QMimeData data;
      c.fill(*this, data);
      const testing::DropOutcome outcome = testing::dropData(target.widget(*window), &data);
      EXPECT_EQ(outcome.enterAccepted, c.taken);
      EXPECT_EQ(outcome.dropAccepted, c.taken);
      // A move would have the file manager delete the file.
      if (c.taken) {
        EXPECT_EQ(outcome.dropAction, Qt::CopyAction);
      }
      const QString folder = c.opensRoms ? roms() : start();
      EXPECT_EQ(window->gameListPane->currentDirectory, folder);
      EXPECT_EQ(window->directoryPane->directory(), folder);
      EXPECT_EQ(listedTitles(*window), c.listed);
      EXPECT_EQ(selectedTitles(*window), c.selected.isEmpty() ? selectedBefore : c.selected);
      EXPECT_EQ(lastLine(*window), c.lastLine ? QString(c.lastLine).replace("ROMS", roms()) : before);
      window->close();
    }
  }
  EXPECT_TRUE(answers_.texts().isEmpty()) << answers_.texts().join("; ").toStdString();
}

// A file manager may have just put the file into the folder the list shows: the drop reads it again.
TEST_F(WindowFileDrop, AFileNewToTheShownFolderIsListedAndSelected) {
  auto window = openWindow();
  ASSERT_EQ(listedTitles(*window), QStringList{"STARTER"});
  test::writeFile(start() + "/newcomer.gb", test::gameRom("NEWCOMER").data());
  QMimeData data;
  data.setData("text/uri-list", uriLines({fileUri(QFile::encodeName(start() + "/newcomer.gb"))}));
  EXPECT_TRUE(testing::dropData(test::child<QWidget>(window->messagesPane, "reditMessages"), &data).dropAccepted);
  EXPECT_EQ(window->gameListPane->currentDirectory, start());
  EXPECT_EQ(listedTitles(*window), (QStringList{"NEWCOMER", "STARTER"}));
  EXPECT_EQ(selectedTitles(*window), QStringList{"NEWCOMER"});
  EXPECT_EQ(lastLine(*window), "1 read from cache, 1 new games.");
  window->close();
}

// The cartridge pane keeps a file manager's ROM: it flashes it, and the list stays where it was;
// over its headings, which refuse drops, the window does not take it either.
TEST_F(WindowFileDrop, TheCartridgePaneStillFlashesADroppedRom) {
  auto window = openWindow();
  QMimeData data;
  data.setData("text/uri-list", uriLines({romUri("beta.gbc")}));
  const QString before = lastLine(*window);
  const QStringList selected = selectedTitles(*window);
  for (const char* heading : {"Label3", "Label4"}) {
    SCOPED_TRACE(heading);
    EXPECT_FALSE(testing::dropData(test::child<QLabel>(window->cartridgePane, heading), &data).enterAccepted);
    EXPECT_EQ(window->gameListPane->currentDirectory, start());
    EXPECT_FALSE(window->cartridgePane->busy());
    EXPECT_EQ(lastLine(*window), before);
  }

  QStringList posted;
  const auto post = window->cartridgePane->onStatusMessage;
  window->cartridgePane->onStatusMessage = [&](MessageColour c, const QString& t) {
    posted << t;
    post(c, t);
  };
  EXPECT_TRUE(testing::dropData(test::child<QProgressBar>(window->cartridgePane, "ProgressBar1"), &data).dropAccepted);
  ASSERT_TRUE(window->cartridgePane->waitIdle(120000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(posted.contains("Flashed Rom OK.")) << posted.join("; ").toStdString();
  const QByteArray rom = test::readFile(roms() + "/beta.gbc");
  const QByteArray onCard(reinterpret_cast<const char*>(window->cartridgePane->simulator().flash().data()), rom.size());
  EXPECT_EQ(onCard, rom);
  EXPECT_EQ(window->gameListPane->currentDirectory, start());
  EXPECT_EQ(selectedTitles(*window), selected);
  window->close();
}

}  // namespace
}  // namespace quelmix
