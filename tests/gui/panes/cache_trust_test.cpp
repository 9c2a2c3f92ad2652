// The game cache checked against the files it describes, through the real window and the real
// binary: a file replaced by another game under its name is read again (its comment kept) and
// the multi-game builder refuses the entry made for the old one; names whose bytes differ but
// read the same stay apart; a comment reaches the file soon after it is typed, so a kill -9 of
// the window loses it no more; a cache that did not change is not written at the close.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "gui/ChildWidget.h"
#include "gui/panes/PaneFixture.h"
#include "support/RomFixture.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/MessagesPane.h"
#include "core/common/AppPaths.h"
#include "core/common/LocalFiles.h"
#include "core/common/SharedOptions.h"
#include "core/library/GameListModel.h"
#include "core/library/GameCache.h"
#include "gui/panes/GameListPane.h"
#include "gui/panes/MultiGameListView.h"
#include "gui/panes/MultiGamePane.h"

namespace quelmix {
namespace {

using test::RawFile;

using test::cacheFile;
using test::gameRom;
using test::readFile;
using test::ScriptedDialogs;
using test::typeText;
using test::writeFile;

constexpr qint64 K = 1024;
constexpr int kDeadlineMs = 30000;  // for what the program does by itself: far more than it needs

// Waits, polling with a deadline, until done() holds; the folder's changes wake it early.
bool waitFor(const QString& folder, const std::function<bool()>& done) {
  if (done()) return true;
  QFileSystemWatcher watcher({folder});
  QEventLoop loop;
  QTimer poll, deadline;
  const auto check = [&] {
    if (done()) loop.quit();
  };
  QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, check);
  QObject::connect(&poll, &QTimer::timeout, &loop, check);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(100);
  deadline.setSingleShot(true);
  deadline.start(kDeadlineMs);
  loop.exec();
  return done();
}

QString commentIn(const QString& cacheFile, const QString& key) {
  GameCache cache;
  GameRecord record;
  try {
    cache.loadFromFile(cacheFile);
  } catch (const std::exception&) {
    return "<unreadable>";
  }
  return cache.find(key, record) ? record.comment : QString("<none>");
}

// The window on a folder of games that the settings name, as a user starts it.
class CacheInTheWindow : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(AppPaths::settingsFile());
    QFile::remove(cacheFile());
    options() = SharedOptions{};
    writeFile(AppPaths::settingsFile(), ("[DIRECTORY]\nCurrentDir=" + roms.path() + "\n").toUtf8());
  }
  void TearDown() override {
    window.reset();
    QFile::remove(AppPaths::settingsFile());
    QFile::remove(cacheFile());
    options() = SharedOptions{};
  }
  void open() {
    window = std::make_unique<MainWindow>();
    window->show();
    games = window->gameListPane;
  }
  void close() {
    window->close();
    window.reset();
    games = nullptr;
  }
  int row(const QString& title) const {
    for (int row = 0; row < games->model()->rowCount(); ++row)
      if (games->model()->index(row, 0).data().toString() == title) return row;
    return -1;
  }
  QString cell(int row, int column) const { return games->model()->index(row, column).data().toString(); }
  void select(int row) {
    games->reportView()->selectionModel()->setCurrentIndex(
        games->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void comment(int row, const QString& text) {
    select(row);
    test::child<QComboBox>(games, "comComment")->lineEdit()->clear();
    typeText(test::child<QComboBox>(games, "comComment")->lineEdit(), text);
  }
  QString lastMessage() const { return window->messagesPane->history().back().text; }

  QTemporaryDir roms, out;
  ScriptedDialogs answers;
  std::unique_ptr<MainWindow> window;
  GameListPane* games = nullptr;
};

TEST_F(CacheInTheWindow, AReplacedGameIsReadAgainWithItsCommentAndTheBuilderRefusesItsOldEntry) {
  const QString rom = writeFile(roms.filePath("Game.gb"), gameRom("SMALL GAME").data());
  open();
  options().gbPackFileName = writeFile(out.filePath("gbpack.gb"), QByteArray(32 * K, 'M'));
  ASSERT_EQ(games->model()->rowCount(), 1);
  comment(0, "Keep me");
  games->addSelectedToMultiGameList();  // into the multi-game list, made for the 64 KB game
  ASSERT_EQ(test::child<MultiGameListView>(window->multiGamePane, "lviewGBExchange")->entryCount(), 1);

  // Another game, twice as long, under the same name.
  const QByteArray bigger = gameRom("BIG GAME").romSizeCode(2).length(128 * K).data();
  writeFile(rom, bigger);
  const QString image = out.filePath("party.gb");
  answers.fileAnswers = {image};
  test::child<QToolButton>(window->multiGamePane, "tbtnBuild")->click();
  ASSERT_EQ(answers.errors().size(), 1) << answers.texts().join('\n').toStdString();
  EXPECT_EQ(answers.errors()[0], "The file " + rom +
                                     " is 128 KB now, but it was 64 KB when SMALL GAME was added to the "
                                     "list. Add the game to the list again.");
  EXPECT_FALSE(QFile::exists(image)) << "a 64 KB slot of a 128 KB game";

  window->findChild<QAction*>("Refresh1")->trigger();
  EXPECT_EQ(lastMessage(), "0 read from cache, 1 new games.");
  ASSERT_EQ(games->model()->rowCount(), 1);
  EXPECT_EQ(cell(0, 0), "BIG GAME");
  EXPECT_EQ(cell(0, 2), "128");
  EXPECT_EQ(cell(0, 7), "128");
  EXPECT_EQ(cell(0, 8), "Keep me");

  // Added again, the game builds whole.
  test::child<QToolButton>(window->multiGamePane, "tbnNew")->click();
  select(0);
  games->addSelectedToMultiGameList();
  answers.fileAnswers = {image};
  test::child<QToolButton>(window->multiGamePane, "tbtnBuild")->click();
  EXPECT_EQ(answers.errors().size(), 1);
  EXPECT_EQ(readFile(image), bigger);
  close();

  // And the next start takes it from the file without reading it again.
  open();
  window->findChild<QAction*>("Refresh1")->trigger();
  EXPECT_EQ(lastMessage(), "1 read from cache, 0 new games.");
  EXPECT_EQ(cell(0, 0), "BIG GAME");
  EXPECT_EQ(cell(0, 8), "Keep me");
}

// "café.gb" in UTF-8 and "caf\xE9.gb" (Latin-1, from an old disk) read the same; they are two
// files, two games and two comments, also after a restart.
TEST_F(CacheInTheWindow, TwoNamesThatReadTheSameKeepTheirOwnGamesAndComments) {
  writeFile(QDir(roms.path()).filePath(QString::fromUtf8("caf\xC3\xA9.gb")), gameRom("UTF8 CAFE").data());
  const RawFile latin(roms.path(), "caf\xE9.gb", gameRom("LATIN CAFE").romSizeCode(2).length(128 * K).data());
  open();
  window->findChild<QAction*>("Refresh1")->trigger();
  EXPECT_EQ(lastMessage(), "2 read from cache, 0 new games.");
  ASSERT_EQ(games->model()->rowCount(), 2);
  const int utf8 = row("UTF8 CAFE"), latin1 = row("LATIN CAFE");
  ASSERT_GE(utf8, 0);
  ASSERT_GE(latin1, 0);
  EXPECT_EQ(cell(latin1, 2), "128");
  comment(utf8, "from UTF-8");
  comment(latin1, "from Latin-1");
  close();

  open();
  window->findChild<QAction*>("Refresh1")->trigger();
  EXPECT_EQ(lastMessage(), "2 read from cache, 0 new games.");
  ASSERT_EQ(games->model()->rowCount(), 2);
  EXPECT_EQ(cell(row("UTF8 CAFE"), 8), "from UTF-8");
  EXPECT_EQ(cell(row("LATIN CAFE"), 8), "from Latin-1");
}

// A cache file of an older version knows the Latin-1 name by the text it reads as: its entry
// (and comment) goes to that file once its header shows it is the same game.
TEST(CacheFromAnOlderVersion, ALatin1NameKeepsItsCommentAndMovesToItsOwnKey) {
  QTemporaryDir roms, data;
  const QByteArray rom = gameRom("CAFE").data();
  const RawFile latin(roms.path(), "caf\xE9.gb", rom);
  const QString file = QDir(data.path()).filePath("gbcache.ini");
  writeFile(
      file,
      "1\r\ncaf\xE9.gb\r\n9\r\nCAFE\r\ncaf\xE9.gb\r\n64\r\nNo\r\nNo\r\nNo\r\n03/04/2000\r\n64\r\nOld comment\r\n");
  GameCache cache;
  cache.loadFromFile(file);
  const DirectoryRead read = scanDirectory(roms.path(), cache, [] { return QString("never"); });
  ASSERT_EQ(read.games.size(), 1u);
  EXPECT_EQ(read.cachedCount, 1);
  EXPECT_EQ(read.games[0].record, gameRecordFromFields({"CAFE", QString::fromLatin1("caf\xE9.gb"), "64", "No", "No",
                                                        "No", "03/04/2000", "64", "Old comment"}));
  cache.saveToFile(file);
  GameCache next;
  next.loadFromFile(file);
  EXPECT_EQ(next.count(), 1);
  GameRecord record;
  ASSERT_TRUE(next.find(read.games[0].diskName, record));
  EXPECT_EQ(record.comment, "Old comment");
  EXPECT_FALSE(next.find(QString::fromLatin1("caf\xE9.gb"), record)) << "the text key is gone";
}

// A comment is in the file a moment after the last keystroke, without a close; a close with
// nothing changed leaves the file alone.
TEST_F(CacheInTheWindow, ACommentReachesTheFileSoonAndAnUnchangedCacheIsNotWrittenAtTheClose) {
  writeFile(roms.filePath("puzzle.gb"), gameRom("PUZZLE").data());
  open();
  games->cacheSaveDelayMs = 0;  // the delay itself is the real window's, seen in the kill test
  close();                      // the first read's new game is written at the close
  ASSERT_TRUE(QFile::exists(cacheFile()));

  open();
  games->cacheSaveDelayMs = 0;
  comment(0, "Typed");
  EXPECT_TRUE(
      waitFor(QFileInfo(cacheFile()).absolutePath(), [] { return commentIn(cacheFile(), "puzzle.gb") == "Typed"; }));
  const QByteArray written = readFile(cacheFile());
  QFile f(cacheFile());
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
  ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  f.close();
  close();
  EXPECT_EQ(QFileInfo(cacheFile()).lastModified(), old) << "written again with nothing changed";
  EXPECT_EQ(readFile(cacheFile()), written);
  EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('\n').toStdString();
}

constexpr const char* kKilledWindowVariable = "QUELMIX_KILLED_WINDOW_DATA";

// Run by the test below in a process of its own: the window, a comment typed, then nothing
// until the kill.
TEST(KilledWindow, HelperTypesACommentAndWaitsForTheKill) {
  const QByteArray data = qgetenv(kKilledWindowVariable);
  if (data.isEmpty()) GTEST_SKIP() << "started by CommentTypedSecondsBeforeAKillMinus9IsInTheFile";
  AppPaths::setDataDir(QString::fromLocal8Bit(data));
  ScriptedDialogs answers;
  MainWindow window;
  window.show();
  GameListPane* games = window.gameListPane;
  ASSERT_EQ(games->model()->rowCount(), 1);
  games->reportView()->selectionModel()->setCurrentIndex(
      games->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  typeText(test::child<QComboBox>(games, "comComment")->lineEdit(), "Survives");
  std::printf("typed\n");
  std::fflush(stdout);
  QEventLoop().exec();
}

TEST(KilledWindow, CommentTypedSecondsBeforeAKillMinus9IsInTheFile) {
  QTemporaryDir home;
  const QString data = QDir(home.path()).filePath("data"), roms = QDir(home.path()).filePath("roms");
  ASSERT_TRUE(QDir().mkpath(data) && QDir().mkpath(roms));
  writeFile(QDir(roms).filePath("puzzle.gb"), gameRom("PUZZLE").data());
  writeFile(QDir(data).filePath("Quelmix.ini"), ("[DIRECTORY]\nCurrentDir=" + roms + "\n").toUtf8());
  const QString cache = QDir(data).filePath("gbcache.ini");

  QProcess window;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kKilledWindowVariable, data);
  window.setProcessEnvironment(env);
  window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  window.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=KilledWindow.HelperTypesACommentAndWaitsForTheKill"});
  ASSERT_TRUE(window.waitForStarted());
  QByteArray said;
  while (!said.contains("typed\n") && window.waitForReadyRead(kDeadlineMs)) said += window.readAllStandardOutput();
  ASSERT_TRUE(said.contains("typed\n")) << said.toStdString();

  // No close comes: only the program's own writing can put the comment there.
  EXPECT_TRUE(waitFor(data, [&] { return commentIn(cache, "puzzle.gb") == "Survives"; }))
      << "no comment in the file: " << commentIn(cache, "puzzle.gb").toStdString();
  ::kill(pid_t(window.processId()), SIGKILL);
  ASSERT_TRUE(window.waitForFinished(kDeadlineMs));
  EXPECT_EQ(commentIn(cache, "puzzle.gb"), "Survives");
  const QStringList left = QDir(data).entryList(QDir::Files | QDir::Hidden);
  for (const QString& name : left)
    EXPECT_TRUE(name == "gbcache.ini" || name == "gbcache.ini.lock" || name == "Quelmix.ini" || name.startsWith("card"))
        << "left beside the cache: " << name.toStdString();
}

// The command line shares the cache: a replaced file is listed as it is now, and the two cafés
// apart, by the real binary.
TEST(CacheInTheBinary, ScanListsAReplacedFileAsItIsAndTwoNamesThatReadTheSameApart) {
  QTemporaryDir home;
  const QString data = QDir(home.path()).filePath("data"), roms = QDir(home.path()).filePath("roms");
  ASSERT_TRUE(QDir().mkpath(roms));
  const auto scan = [&](QString* err = nullptr) {
    QProcess run;
    run.start(QUELMIX_BINARY, {"--data-dir", data, "scan", roms});
    EXPECT_TRUE(run.waitForFinished(kDeadlineMs));
    EXPECT_EQ(run.exitCode(), 0);
    if (err) *err = QString::fromUtf8(run.readAllStandardError()).trimmed();
    QStringList rows = QString::fromLatin1(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    rows.sort();
    return rows;
  };
  const QString rom = writeFile(QDir(roms).filePath("Game.gb"), gameRom("SMALL GAME").data());
  ASSERT_EQ(scan().size(), 1);
  writeFile(rom, gameRom("BIG GAME").romSizeCode(2).length(128 * K).data());
  QStringList rows = scan();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0].startsWith("BIG GAME\tGame.gb\t128\t")) << rows[0].toStdString();
  EXPECT_TRUE(rows[0].endsWith("\t128\t")) << rows[0].toStdString();

  QFile::remove(rom);
  writeFile(QDir(roms).filePath(QString::fromUtf8("caf\xC3\xA9.gb")), gameRom("UTF8 CAFE").data());
  const RawFile latin(roms, "caf\xE9.gb", gameRom("LATIN CAFE").data());
  QString err;
  rows = scan(&err);
  EXPECT_EQ(err, "0 read from cache, 2 new games.");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].startsWith("LATIN CAFE\t")) << rows[0].toStdString();
  EXPECT_TRUE(rows[1].startsWith("UTF8 CAFE\t")) << rows[1].toStdString();
  EXPECT_EQ(scan(&err), rows);
  EXPECT_EQ(err, "2 read from cache, 0 new games.");
}

}  // namespace
}  // namespace quelmix
