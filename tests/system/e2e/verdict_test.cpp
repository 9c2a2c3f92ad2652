// A flash and a backup through the real window, with the real mouse and keyboard (xdotool): the
// dialogs open in the ROM folder and suggest the card's game, a backup over an old file is
// asked for, and the status pane's last line is the operation's verdict. Screenshots of the
// pane after each are kept in the build folder's artifacts/screens/.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <map>
#include <memory>

#include "system/e2e/XTools.h"

namespace quelmix {
namespace {

using test::readText;
using test::waitForFiles;

QString display() { return test::e2eDisplay(); }

test::ToolRun xdo(const QStringList& args) { return test::runOnDisplay(display(), "xdotool", args); }

TEST(EndToEnd, TheStatusPaneEndsOnTheVerdictOfAFlashAndABackup) {
  if (display().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  test::OneGameHome home;
  ASSERT_TRUE(home.ok);
  QProcess program;
  const std::unique_ptr<QProcess, void (*)(QProcess*)> ender(&program, [](QProcess* p) {
    p->kill();
    p->waitForFinished();
  });
  ASSERT_TRUE(test::startWithHooks(program, display(), home.data, home.messages, home.geometry));
  const auto lines = [&] { return readText(home.messages).split('\n', Qt::SkipEmptyParts); };
  const auto lastLineIs = [&](const QString& line) {
    return waitForFiles(home.hooks, [&] { return !lines().isEmpty() && lines().last() == line; });
  };
  ASSERT_TRUE(waitForFiles(home.hooks, [&] {
    return QFileInfo::exists(home.geometry) && lines().contains("Quelmix V2.2 - Ready.");
  })) << "the window never came up";
  const std::map<QString, QRect> boxes = test::boxesIn(home.geometry);
  const auto click = [&](const char* name) {
    ASSERT_TRUE(boxes.count(name)) << name;
    const QPoint at = boxes.at(name).center();
    ASSERT_EQ(xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}).exit, 0);
  };
  const auto key = [](const QString& keys) { ASSERT_EQ(xdo({"key", keys}).exit, 0); };

  // ---- the flash: the dialog opens in the ROM folder, so the bare name is the game there
  click("tbtnRomOpen");
  ASSERT_TRUE(test::windowsBecome(display(), "Flash Rom From PC", 1)) << "no flash dialog came up";
  ASSERT_EQ(xdo({"type", "--delay", "20", "one.gb"}).exit, 0);
  key("Return");
  const QString game = QDir(home.roms).filePath("one.gb");
  EXPECT_TRUE(lastLineIs("Flashed rom from " + game + ".")) << lines().join('\n').toStdString();
  EXPECT_TRUE(lines().filter("CRC32: ").size() == 1) << "the checksums are in the history";
  EXPECT_TRUE(test::keepScreenshot(display(), "verdict-after-flash"));

  // ---- the backup: the card's game is suggested, in the ROM folder (no save folder yet)
  click("tbtnRomSave");
  ASSERT_TRUE(test::windowsBecome(display(), "Backup Rom To PC", 1)) << "no backup dialog came up";
  key("Return");
  const QString backup = QDir(home.roms).filePath("ONE GAME.gb");
  EXPECT_TRUE(lastLineIs("Rom backed-up to " + backup + ".")) << lines().join('\n').toStdString();
  EXPECT_EQ(test::readText(backup), test::readText(game));
  EXPECT_TRUE(test::keepScreenshot(display(), "verdict-after-backup"));

  // ---- the same backup again: the dialog asks before it replaces the file; No keeps it
  const qsizetype before = lines().size();
  click("tbtnRomSave");
  ASSERT_TRUE(test::windowsBecome(display(), "Backup Rom To PC", 1)) << "no backup dialog came up";
  key("Return");
  ASSERT_TRUE(test::windowsBecome(display(), "Backup Rom To PC", 2))
      << "nothing asked before replacing " << backup.toStdString();
  key("Escape");  // the question's No
  ASSERT_TRUE(test::windowsBecome(display(), "Backup Rom To PC", 1));
  key("Escape");  // the dialog's Cancel
  ASSERT_TRUE(test::windowsBecome(display(), "Backup Rom To PC", 0));
  // A check after it shows the window took nothing in between.
  click("tbtnCheckCard");
  EXPECT_TRUE(lastLineIs("GBExchanger Found."));
  EXPECT_EQ(lines().mid(before), QStringList{"GBExchanger Found."});
}

}  // namespace
}  // namespace quelmix
