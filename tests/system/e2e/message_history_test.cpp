// The message history, used as a user uses it under a real X server: a card check, a flash that
// works and one that fails are done with the mouse, the menus' keys and the file dialog; then
// Help > Message History... is opened from the keyboard. The window shows every line the status
// pane showed, in order, the failure in red; its Copy button and Ctrl+A, Ctrl+C put the lines
// with their times on the X clipboard, where any other program pastes them from. Runs inside
// scripts/e2e.sh, with the other EndToEnd tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "system/e2e/WindowClose.h"
#include "system/e2e/XTools.h"
#include "core/common/SettingsFile.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::kXGiveUpMs;
using test::readText;
using test::RomBuilder;
using test::waitForFiles;

QString display() { return test::e2eDisplay(); }
test::ToolRun run(const QString& program, const QStringList& args) {
  return test::runOnDisplay(display(), program, args);
}
void xdo(const QStringList& args) { EXPECT_EQ(run("xdotool", args).exit, 0) << args.join(' ').toStdString(); }

// The X keyboard focus given to window, as a window manager gives it on a click.
void focus(const QString& window) { xdo({"windowfocus", "--sync", window}); }

// The only window of that title, once it is shown.
QString windowTitled(const QString& title) {
  const QStringList found = test::windowsTitled(display(), title, true);
  EXPECT_EQ(found.size(), 1) << "windows titled \"" << title.toStdString() << "\"";
  return found.value(0);
}

// Asks for the clipboard, as a paste does, until its text is what ready wants (the program takes
// the keys in its own time; each asking waits for its answer); what it held last.
QString clipboardOnce(const std::function<bool(const QString&)>& ready) {
  QElapsedTimer clock;
  clock.start();
  QString held;
  while (clock.elapsed() < kXGiveUpMs) {
    held = QString::fromStdString(test::clipboardText(display().toStdString()).value_or(std::string()));
    if (ready(held)) break;
  }
  return held;
}
QString clipboardOnceItHolds(const QString& wanted) {
  return clipboardOnce([&](const QString& held) { return held == wanted; });
}

// Flashes rom through GB Exchanger > Flash Rom From PC and its file dialog, with keys only.
void flashThroughTheMenu(const QString& mainWindow, const QString& rom) {
  focus(mainWindow);
  xdo({"key", "alt+x"});
  xdo({"key", "f"});
  const QString dialog = windowTitled("Flash Rom From PC");
  ASSERT_FALSE(dialog.isEmpty());
  focus(dialog);
  xdo({"type", "--delay", "10", rom});
  xdo({"key", "Return"});
}

TEST(EndToEnd, MessageHistoryShowsAndCopiesEveryLineOfTheSession) {
  if (display().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  QTemporaryDir home;
  const QString roms = QDir(home.path()).filePath("roms");
  const QString data = QDir(home.path()).filePath("data");
  const QString hooks = QDir(home.path()).filePath("hooks");
  for (const QString& d : {roms, data, hooks}) QDir().mkpath(d);
  const QString good = RomBuilder().title("HISTORY").write(roms, "history.gb");
  ASSERT_FALSE(good.isEmpty());
  const QString odd = RomBuilder::writeBytes(roms, "odd.gb", QByteArray(40000, 0));
  {
    SettingsFile settings(QDir(data).filePath("Quelmix.ini"));
    settings.writeString("DIRECTORY", "CurrentDir", roms + "/");
    settings.flush();
  }
  const QString geometry = QDir(hooks).filePath("geometry.txt");
  const QString messages = QDir(hooks).filePath("messages.log");

  QProcess program;
  const std::unique_ptr<QProcess, void (*)(QProcess*)> ender(&program, [](QProcess* p) {
    p->kill();
    p->waitForFinished();
  });
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("QUELMIX_MESSAGE_LOG", messages);
  env.insert("QUELMIX_E2E_GEOMETRY", geometry);
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QUELMIX_BINARY, {"--port", "sim", "--data-dir", data});
  ASSERT_TRUE(program.waitForStarted());
  const auto lines = [&] { return readText(messages).split('\n', Qt::SkipEmptyParts); };
  const auto posted = [&](const QString& line) { return waitForFiles(hooks, [&] { return lines().contains(line); }); };
  ASSERT_TRUE(waitForFiles(hooks, [&] {
    return QFileInfo::exists(geometry) && lines().contains("Quelmix V2.2 - Ready.");
  })) << "the window never came up";
  const QString mainWindow = QString::number(test::windowId(geometry));
  const std::map<QString, QRect> boxes = test::boxesIn(geometry);
  ASSERT_TRUE(boxes.count("tbtnCheckCard"));

  // ---- the session: a check with the mouse, a flash that works and one that fails
  const QPoint check = boxes.at("tbtnCheckCard").center();
  xdo({"mousemove", QString::number(check.x()), QString::number(check.y()), "click", "1"});
  ASSERT_TRUE(posted("GBExchanger Found."));
  flashThroughTheMenu(mainWindow, good);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitForFiles(hooks, [&] { return !lines().filter(QRegularExpression("^CRC32: ")).isEmpty(); }))
      << lines().join('\n').toStdString();
  flashThroughTheMenu(mainWindow, odd);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(posted("Failed to flash rom."));
  const QStringList session = lines();
  // The flash that worked gives its checksums and hashes just before its closing line.
  const qsizetype flashed = session.indexOf("Flashed rom from " + good + ".");
  ASSERT_GE(flashed, 3) << session.join('\n').toStdString();
  EXPECT_TRUE(
      session.mid(flashed - 3, 3).filter(QRegularExpression("^(Header checksum|Global checksum|CRC32): ")).size() == 3)
      << session.join('\n').toStdString();

  // ---- Help > Message History... from the keyboard
  focus(mainWindow);
  xdo({"key", "alt+h"});
  xdo({"key", "h"});
  const QString history = windowTitled("Message History");
  ASSERT_FALSE(history.isEmpty());
  focus(history);

  // Copy (Alt+C) puts every line with its time on the clipboard: the session's lines in order.
  xdo({"key", "alt+c"});
  const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d  (.*)$");
  const QString copied = clipboardOnce([](const QString& held) { return !held.isEmpty(); });
  ASSERT_FALSE(copied.isEmpty()) << "Copy put nothing on the clipboard";
  QStringList texts;
  for (const QString& line : copied.split('\n')) {
    const auto match = timed.match(line);
    EXPECT_TRUE(match.hasMatch()) << line.toStdString();
    texts << match.captured(1);
  }
  EXPECT_EQ(texts, session);

  // Drawn: the failure lines in the error colour on black.
  const QString shot = QDir(home.path()).filePath("message-history.png");
  ASSERT_EQ(test::runOnDisplay(display(), "import", {"-window", history, shot}).exit, 0);
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  test::keepArtifact(shot, "screens", "message-history.png");
  int red = 0, black = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 100 && c.blue() < 80) ++red;
      if (c.red() < 16 && c.green() < 16 && c.blue() < 16) ++black;
    }
  EXPECT_GT(red, 40) << "no error line drawn in red";
  EXPECT_GT(black, image.width() * image.height() / 4) << "not on the status pane's black";

  // The keyboard's selection: the last line alone, then everything.
  const QRect where = [&] {
    const QStringList g =
        test::runOnDisplay(display(), "xdotool", {"getwindowgeometry", "--shell", history}).output.split('\n');
    auto value = [&](const char* key) {
      return g.filter(QRegularExpression(QString("^") + key + "=")).value(0).section('=', 1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
  }();
  xdo({"mousemove", QString::number(where.center().x()), QString::number(where.top() + 20), "click", "1"});
  xdo({"key", "ctrl+End"});
  xdo({"key", "shift+Home"});
  xdo({"key", "ctrl+c"});
  const QString last = copied.section('\n', -1);
  EXPECT_EQ(clipboardOnceItHolds(last), last);
  EXPECT_TRUE(last.endsWith("  Failed to flash rom.")) << last.toStdString();
  xdo({"key", "ctrl+a"});
  xdo({"key", "ctrl+c"});
  EXPECT_EQ(clipboardOnceItHolds(copied), copied);

  // Escape closes the history; the program ends as a close ends it.
  xdo({"key", "Escape"});
  ASSERT_TRUE(test::askWindowToClose(display().toStdString(), mainWindow.toUInt()));
  ASSERT_TRUE(program.waitForFinished(kXGiveUpMs)) << "the window did not close";
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace quelmix
