// The whole program under a real X server, driven by real mouse and keyboard events (xdotool):
// it reads a folder of games, filters them, takes a comment, flashes a game dropped on the
// cartridge pane, builds three dropped games into an image through the real file dialog, backs
// the card up and is closed like any window. Then the files tell what happened: the virtual card,
// the image, the backup, the saved settings and the game cache with the comment. A screenshot
// of every step is kept in the build folder's artifacts/e2e/.
//
// Run by CTest, the test hands itself to scripts/e2e.sh, which starts Xvfb and runs it again
// under that display.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>

#include "system/e2e/WindowClose.h"
#include "system/e2e/XTools.h"
#include "core/common/SettingsFile.h"
#include "core/library/GameCache.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::RomBuilder;

constexpr int kWaitMs = 60000;

QString testDisplay() { return qEnvironmentVariable("QUELMIX_E2E_DISPLAY"); }

// Polls until ready() holds or kWaitMs have gone; the program runs on its own.
bool waitFor(const std::function<bool()>& ready) {
  QElapsedTimer clock;
  clock.start();
  while (!ready()) {
    if (clock.elapsed() > kWaitMs) return false;
    QThread::msleep(50);
  }
  return true;
}

QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  QString text;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

class Session {
public:
  // keepShots: screenshots go to the build folder's artifacts/e2e/ (emptied first). display:
  // the X server the program runs on, the test's own unless told.
  explicit Session(bool keepShots = true, const QString& display = testDisplay()) : display_(display) {
    artifacts_ = QString(QUELMIX_BUILD_DIR) + "/artifacts/e2e";
    if (!keepShots) return;
    QDir(artifacts_).removeRecursively();
    QDir().mkpath(artifacts_);
  }

  int tool(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  // How many windows of the process are on screen (its main window, a menu, a dialog).
  int visibleWindows(qint64 pid) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p.setProcessEnvironment(env);
    p.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    p.waitForFinished(30000);
    return int(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
  }
  // Whether a window of the program with this title is on the screen (a dialog that is up).
  bool shows(qint64 pid, const QString& title) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p.setProcessEnvironment(env);
    p.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "^" + title + "$"});
    p.waitForFinished(30000);
    return !QString::fromUtf8(p.readAllStandardOutput()).trimmed().isEmpty();
  }
  void xdo(const QStringList& args) { EXPECT_EQ(tool("xdotool", args), 0) << args.join(' ').toStdString(); }
  void click(const Box& b) { xdo({"mousemove", QString::number(b.cx()), QString::number(b.cy()), "click", "1"}); }
  void type(const QString& text) { xdo({"type", "--delay", "20", text}); }
  void key(const QString& key) { xdo({"key", key}); }
  // Press on from, move there in steps with the button held (Qt starts a drag after a few
  // pixels), release over to.
  void drag(const Box& from, const Box& to) {
    xdo({"mousemove", QString::number(from.cx()), QString::number(from.cy())});
    xdo({"mousedown", "1"});
    constexpr int kSteps = 20;
    for (int i = 1; i <= kSteps; ++i)
      xdo({"mousemove", QString::number(from.cx() + (to.cx() - from.cx()) * i / kSteps),
           QString::number(from.cy() + (to.cy() - from.cy()) * i / kSteps)});
    // One more small move over the target, so that it has answered the drag before the release.
    xdo({"mousemove", QString::number(to.cx() + 2), QString::number(to.cy() + 1)});
    QThread::msleep(300);
    xdo({"mouseup", "1"});
  }
  void shot(const QString& name) {
    const QString file = QString("%1-%2.png").arg(++shots_, 2, 10, QChar('0')).arg(name);
    EXPECT_EQ(tool("import", {"-window", "root", ownShots_.filePath(file)}), 0) << file.toStdString();
    test::keepArtifact(ownShots_.filePath(file), "e2e", file);
  }

  // Where the program's widgets are ("lviewGames#1" is the list's second row).
  bool loadGeometry(const QString& file) {
    const QStringList lines = QString::fromUtf8(read(file)).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
      const QStringList f = line.split(' ');
      if (f.size() == 2 && f[0] == "window") window_ = f[1].toUInt();
      if (f.size() < 5) continue;
      Box b{f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f.mid(5).join(' ')};
      boxes_.emplace(f[0], b);  // the first of a name is kept: the panes come in order
    }
    return window_ != 0 && !boxes_.empty();
  }
  Box at(const QString& name) const {
    const auto it = boxes_.find(name);
    EXPECT_NE(it, boxes_.end()) << name.toStdString();
    return it == boxes_.end() ? Box{} : it->second;
  }
  std::uint32_t window() const { return window_; }
  const QString& displayName() const { return display_; }

private:
  QString display_;
  QString artifacts_;
  QTemporaryDir ownShots_;  // where pictures are taken, before they are kept in artifacts_
  int shots_ = 0;
  std::map<QString, Box> boxes_;
  std::uint32_t window_ = 0;
};

// Run by CTest without a display of its own: let the script provide one.
bool runUnderScript() {
  const QString script = QDir(QStringLiteral(QUELMIX_SOURCE_DIR)).filePath("scripts/e2e.sh");
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start("bash", {script, QFileInfo("/proc/self/exe").canonicalFilePath()});
  p.waitForFinished(10 * 60 * 1000);
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 77) return false;
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << "the run under Xvfb failed; its output is above";
  return true;
}

// Starts the real program on the simulator, on the test's X server, with the hooks that let the
// test see its messages and find its widgets.
void start(QProcess& program, const QString& display, const QString& data, const QString& messages,
           const QString& geometry) {
  ASSERT_TRUE(test::startWithHooks(program, display, data, messages, geometry));
}

// Starts the program and waits until its window is up and has posted its banner.
void startUntilReady(QProcess& program, Session& s, const QString& data, const QString& messages,
                     const QString& geometry) {
  start(program, s.displayName(), data, messages, geometry);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(geometry); })) << "the window never came up";
  ASSERT_TRUE(s.loadGeometry(geometry));
  ASSERT_TRUE(waitFor([&] { return read(messages).contains("Quelmix V2.2 - Ready."); }));
}

// Closes the window as a user would, once, and waits for the program to end by itself: a close
// request is never ignored, so a second one would hide a fault.
void close(QProcess& program, const Session& s) {
  ASSERT_TRUE(test::askWindowToClose(s.displayName().toStdString(), s.window()));
  ASSERT_TRUE(program.waitForFinished(kWaitMs)) << "the window did not close";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << "a sanitizer build exits non-zero when it found a fault";
}

TEST(EndToEnd, StartAndClose) {
  if (testDisplay().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  QTemporaryDir home;
  const QString data = QDir(home.path()).filePath("data");
  const QString geometry = QDir(home.path()).filePath("geometry.txt");
  const QString messages = QDir(home.path()).filePath("messages.log");
  Session s(false);
  QProcess program;
  startUntilReady(program, s, data, messages, geometry);
  if (HasFatalFailure()) return;
  close(program, s);
  EXPECT_TRUE(QFileInfo::exists(QDir(data).filePath("Quelmix.ini")));
  EXPECT_TRUE(QFileInfo::exists(QDir(data).filePath("gbcache.ini")));
}

// Each way the desktop or a terminal ends the program saves what a close saves: a comment typed
// into the window and its new size are in the files afterwards.
TEST(EndToEnd, EveryEndingSavesWhatACloseSaves) {
  if (testDisplay().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  const struct {
    const char* name;
    int signal;  // 0: the X server goes away under the window, as at the end of a session
  } endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"display lost", 0}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    QTemporaryDir home;
    const QString roms = QDir(home.path()).filePath("roms");
    const QString data = QDir(home.path()).filePath("data");
    QDir().mkpath(roms);
    ASSERT_FALSE(RomBuilder().title("PUZZLE TIME").write(roms, "puzzle.gb").isEmpty());
    {
      SettingsFile settings(QDir(data).filePath("Quelmix.ini"));
      settings.writeString("DIRECTORY", "CurrentDir", roms + "/");
      settings.flush();
    }
    QProcess xvfb;
    const QString display = ending.signal ? testDisplay() : test::startXServer(xvfb);
    ASSERT_FALSE(display.isEmpty()) << "no X server of the test's own";
    const QString geometry = QDir(home.path()).filePath("geometry.txt");
    const QString messages = QDir(home.path()).filePath("messages.log");
    Session s(false, display);
    QProcess program;
    startUntilReady(program, s, data, messages, geometry);
    if (HasFatalFailure()) return;

    // The only game is selected; the comment goes to it. The window grows from its top left
    // corner, so the cartridge pane's buttons stay where they were.
    s.click(s.at("comComment"));
    s.type("Kept 1");
    s.xdo({"windowsize", QString::number(s.window()), "900", "700"});
    // The window takes its input in order: once the check it was asked for last is answered,
    // the keys and the resize before it have been handled.
    s.click(s.at("tbtnCheckCard"));
    ASSERT_TRUE(waitFor([&] { return read(messages).contains("GBExchanger Found."); }));

    if (ending.signal) {
      ASSERT_EQ(::kill(pid_t(program.processId()), ending.signal), 0);
    } else {
      xvfb.kill();
      xvfb.waitForFinished();
    }
    ASSERT_TRUE(program.waitForFinished(kWaitMs)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // Without its display the program ends with the window system library's status.
    if (ending.signal) {
      EXPECT_EQ(program.exitCode(), 0);
    }

    GameCache cache;
    ASSERT_NO_THROW(cache.loadFromFile(QDir(data).filePath("gbcache.ini")));
    GameRecord record;
    ASSERT_TRUE(cache.find("puzzle.gb", record));
    EXPECT_EQ(record.comment, "Kept 1");
    SettingsFile settings(QDir(data).filePath("Quelmix.ini"));
    EXPECT_EQ(settings.readInteger("WINDOWPOS", "WIDTH", 0), 900);
    EXPECT_EQ(settings.readInteger("WINDOWPOS", "HEIGHT", 0), 700);
  }
}

// The keyboard and the game list's menu, as a user without the mouse's drags goes: Return on
// a folder of the tree reads it, the list's menu (right button, then keys) plays and flashes
// the game, Ctrl+O opens another folder through the folder dialog, and Ctrl+Q ends the
// program, which writes its settings and cache as a close does.
TEST(EndToEnd, KeyboardAndTheGameMenu) {
  if (testDisplay().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  QTemporaryDir home;
  const QString roms = QDir(home.path()).filePath("roms");
  const QString sub = QDir(roms).filePath("sub");
  const QString data = QDir(home.path()).filePath("data");
  QDir().mkpath(sub);
  ASSERT_FALSE(RomBuilder().title("PUZZLE TIME").write(roms, "puzzle.gb").isEmpty());
  ASSERT_FALSE(RomBuilder().title("RACER").write(roms, "racer.gb").isEmpty());
  const QByteArray subGame = RomBuilder().title("SUB GAME").seed(7).data();
  ASSERT_FALSE(RomBuilder::writeBytes(sub, "sub game.gb", subGame).isEmpty());
  // An emulator stand-in that leaves its arguments, one a line, in a file.
  const QString emulator = QDir(home.path()).filePath("emulator.sh");
  const QString arguments = QDir(home.path()).filePath("emulator.args");
  RomBuilder::writeBytes(home.path(), "emulator.sh",
                         ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments + ".part' && mv '" + arguments +
                          ".part' '" + arguments + "'\n")
                             .toUtf8());
  QFile::setPermissions(emulator, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  {
    SettingsFile settings(QDir(data).filePath("Quelmix.ini"));
    settings.writeString("DIRECTORY", "CurrentDir", roms + "/");
    settings.writeString("SETTINGS", "EMULATOR", emulator);
    settings.flush();
  }
  Session s(false);
  const QString messages = QDir(home.path()).filePath("messages.log");
  const QString geometry = QDir(home.path()).filePath("geometry.txt");
  QProcess program;
  startUntilReady(program, s, data, messages, geometry);
  if (HasFatalFailure()) return;
  auto lines = [&] { return QString::fromUtf8(read(messages)).split('\n', Qt::SkipEmptyParts); };
  auto posted = [&](const QString& line) { return waitFor([&] { return lines().contains(line); }); };

  // ---- Return on the tree's "sub" row
  Box subRow;
  for (int i = 0; i < 50 && subRow.w == 0; ++i) {
    const Box row = s.at("DirectoryListBox1#" + QString::number(i));
    if (row.text == "sub") subRow = row;
  }
  ASSERT_GT(subRow.w, 0) << "the tree shows no row for the sub-folder";
  s.click(subRow);
  s.key("Return");
  ASSERT_TRUE(posted("0 read from cache, 1 new games.")) << lines().join('\n').toStdString();

  // ---- the game's menu: the second item chosen with the arrow keys, the first by its letter
  // The menu is a window of its own: the keys wait for it to be up, the next click for it to be
  // gone (a press while it still holds the mouse would go to it).
  // Each click somewhere else on the row: two at one spot soon after another are a double click,
  // which asks for no menu.
  const Box first = s.at("lviewGames#0");
  const qint64 pid = program.processId();
  int clicks = 0;
  auto rightClick = [&] {
    const int x = first.x + 10 + 30 * clicks++;
    s.xdo({"mousemove", QString::number(x), QString::number(first.cy()), "click", "3"});
    return waitFor([&] { return s.visibleWindows(pid) == 2; });
  };
  auto menuGone = [&] { return waitFor([&] { return s.visibleWindows(pid) == 1; }); };
  ASSERT_TRUE(rightClick()) << "no menu came up";
  s.key("Down");
  s.key("Down");
  s.key("Return");
  ASSERT_TRUE(menuGone());
  ASSERT_TRUE(posted("Running SUB GAME.")) << lines().join('\n').toStdString();
  ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(arguments); }));
  EXPECT_EQ(QString::fromUtf8(read(arguments)), QDir(sub).filePath("sub game.gb") + "\n");
  ASSERT_TRUE(rightClick()) << "no menu came up";
  s.key("f");
  ASSERT_TRUE(menuGone());
  ASSERT_TRUE(posted("Flashed Rom OK.")) << lines().join('\n').toStdString();
  EXPECT_TRUE(lines().contains("Flashing rom with SUB GAME"));
  EXPECT_TRUE(read(QDir(data).filePath("card/flash.bin")).left(subGame.size()) == subGame);

  // ---- Ctrl+O: the folder typed into the folder dialog is read
  s.key("ctrl+o");
  ASSERT_EQ(s.tool("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Open Folder$"}), 0);
  s.key("ctrl+a");
  s.type(roms);
  s.key("Return");
  ASSERT_TRUE(posted("2 read from cache, 0 new games.")) << lines().join('\n').toStdString();
  ASSERT_TRUE(waitFor([&] { return s.visibleWindows(pid) == 1; })) << "the folder dialog stayed";

  // ---- Ctrl+Q ends the program as a close does. No window manager gives the window the
  // keyboard back when the dialog goes; a click does.
  s.click(first);
  s.key("ctrl+q");
  ASSERT_TRUE(program.waitForFinished(kWaitMs)) << "Ctrl+Q did not end the program";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  SettingsFile settings(QDir(data).filePath("Quelmix.ini"));
  EXPECT_EQ(QDir::cleanPath(settings.readString("DIRECTORY", "CurrentDir", "")), roms);
  GameCache cache;
  ASSERT_NO_THROW(cache.loadFromFile(QDir(data).filePath("gbcache.ini")));
  GameRecord record;
  EXPECT_TRUE(cache.find("sub game.gb", record)) << "the cache was written on the way out";
}

TEST(EndToEnd, WholeProgramUnderRealXServer) {
  if (testDisplay().isEmpty()) {
    if (!runUnderScript()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
    return;
  }

  // ---- the user's folder of games, the program's data folder and its settings
  QTemporaryDir home;
  const QString roms = QDir(home.path()).filePath("roms");
  const QString data = QDir(home.path()).filePath("data");
  QDir().mkpath(roms);
  QDir().mkpath(data);
  std::map<QString, QByteArray> games;  // by title
  const struct {
    const char* title;
    const char* file;
    std::uint8_t sizeCode;
  } fixtures[] = {{"PUZZLE TIME", "puzzle.gb", 1},
                  {"RACER", "racer.gb", 2},
                  {"DUNGEON", "dungeon.gb", 2},
                  {"SPACE", "space.gb", 2},
                  {"FARMER", "farmer.gb", 0}};
  for (const auto& f : fixtures) {
    const RomBuilder rom = RomBuilder().title(f.title).romSizeCode(f.sizeCode).seed(std::uint8_t(f.file[0]));
    ASSERT_FALSE(rom.write(roms, f.file).isEmpty());
    games[f.title] = rom.data();
  }
  const QString gbpack = QDir(home.path()).filePath("gbpack.gb");
  const QByteArray menu = RomBuilder().title("GBPACK MENU").data();
  ASSERT_TRUE(RomBuilder::writeBytes(home.path(), "gbpack.gb", menu) == gbpack);
  {
    SettingsFile settings(QDir(data).filePath("Quelmix.ini"));
    settings.writeString("DIRECTORY", "CurrentDir", roms + "/");
    settings.writeString("SETTINGS", "GBPack", gbpack);
    for (const auto& [name, value] : {std::pair{"LEFT", 0}, {"TOP", 0}, {"WIDTH", 1000}, {"HEIGHT", 760}})
      settings.writeInteger("WINDOWPOS", name, value);
    settings.flush();
  }

  // ---- start the program
  Session s;
  const QString messages = QDir(home.path()).filePath("messages.log");
  const QString geometry = QDir(home.path()).filePath("geometry.txt");
  QProcess program;
  startUntilReady(program, s, data, messages, geometry);
  if (HasFatalFailure()) return;
  auto lines = [&] { return QString::fromUtf8(read(messages)).split('\n', Qt::SkipEmptyParts); };
  auto posted = [&](const QString& line) { return waitFor([&] { return lines().contains(line); }); };
  // The directory from the settings has been read: the five games are listed.
  std::map<QString, Box> rows;
  for (int i = 0; i < 5; ++i)
    rows[s.at("lviewGames#" + QString::number(i)).text] = s.at("lviewGames#" + QString::number(i));
  ASSERT_EQ(rows.size(), 5u);
  s.shot("started");

  // ---- a filter that leaves one game (which the list then selects), and a comment on it
  s.click(s.at("edtFilter"));
  s.type("puzzle");
  s.click(s.at("comComment"));
  s.type("Rating 5 e2e");
  s.shot("filtered-and-commented");

  // ---- the game dropped on the cartridge pane is flashed
  s.drag(s.at("lviewGames#0"), s.at("pnlProgress"));
  ASSERT_TRUE(posted("Flashed Rom OK.")) << lines().join('\n').toStdString();
  EXPECT_TRUE(lines().contains("Flashing rom with PUZZLE TIME"));
  s.shot("flashed");

  // ---- three games onto the multi-game builder, built into a file through the Save dialog
  s.click(s.at("edtFilter"));
  s.key("ctrl+a");
  s.key("BackSpace");
  s.click(s.at("lviewGames#0"));
  s.xdo({"keydown", "shift"});
  s.click(s.at("lviewGames#2"));
  s.xdo({"keyup", "shift"});
  s.drag(s.at("lviewGames#1"), s.at("lviewGBExchange"));
  s.shot("three-games-in-builder");
  s.click(s.at("tbtnBuild"));
  // The keys below are for the dialog's file name box: typed before it is up, they would go to
  // the list (a loaded machine takes its time).
  const qint64 pid = program.processId();
  ASSERT_TRUE(waitFor([&] { return s.shows(pid, "Build Multi-Rom"); })) << "no save dialog came up";
  s.shot("build-dialog");
  const QString image = QDir(home.path()).filePath("party.gb");
  s.type(image);
  s.key("Return");
  ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(image); })) << "no image was built";
  s.shot("built");

  // ---- the card backed up through the backup button's dialog
  s.click(s.at("tbtnRomSave"));
  ASSERT_TRUE(waitFor([&] { return s.shows(pid, "Backup Rom To PC"); })) << "no backup dialog came up";
  const QString backup = QDir(home.path()).filePath("backup.gb");
  s.type(backup);
  s.key("Return");
  ASSERT_TRUE(posted("Rom backed-up to " + backup + ".")) << lines().join('\n').toStdString();
  s.shot("backed-up");

  // ---- closed like any window; the settings and the cache are written on the way out
  close(program, s);
  if (HasFatalFailure()) return;
  for (const QString& line : lines()) EXPECT_FALSE(line.startsWith("Failed")) << line.toStdString();

  // The virtual card holds the flashed game.
  const QByteArray puzzle = games["PUZZLE TIME"];
  EXPECT_TRUE(read(QDir(data).filePath("card/flash.bin")).left(puzzle.size()) == puzzle);
  // The backup is the game as the card holds it.
  EXPECT_TRUE(read(backup) == puzzle);
  // The image: the menu's first 32 KB, then the first three games of the list in list order.
  QByteArray expected = menu.left(32768);
  for (int i = 0; i < 3; ++i) expected += games[s.at("lviewGames#" + QString::number(i)).text];
  EXPECT_EQ(read(image).size(), expected.size());
  EXPECT_TRUE(read(image) == expected) << "the built image is not menu + the three games";
  // The settings of this run.
  SettingsFile settings(QDir(data).filePath("Quelmix.ini"));
  EXPECT_EQ(QDir::cleanPath(settings.readString("DIRECTORY", "CurrentDir", "")), roms);
  EXPECT_EQ(settings.readInteger("WINDOWPOS", "WIDTH", 0), 1000);
  EXPECT_EQ(settings.readInteger("WINDOWPOS", "HEIGHT", 0), 760);
  EXPECT_EQ(settings.readInteger("GAMELIST", "VIEWSTYLE", -1), 3);
  EXPECT_EQ(settings.readString("SETTINGS", "GBPack", ""), gbpack);
  // The cache: every game, and the comment on the one that was commented.
  GameCache cache;
  ASSERT_NO_THROW(cache.loadFromFile(QDir(data).filePath("gbcache.ini")));
  EXPECT_EQ(cache.count(), 5);
  GameRecord record;
  ASSERT_TRUE(cache.find("puzzle.gb", record));
  EXPECT_EQ(record.comment, "Rating 5 e2e");
}

}  // namespace
}  // namespace quelmix
