// The multi-game builder and the Options menu through the real window, with the real mouse and
// keyboard (xdotool): Build To File says first that no menu program is set, then builds and
// names the image; the cartridge pane's caption says the simulator answers from the start; on
// Linux the direct-port-I/O item is reached by its own key and choosing an emulator asks nothing.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <map>
#include <memory>

#include "core/common/SettingsFile.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"
#include "system/e2e/WindowClose.h"
#include "system/e2e/XTools.h"

namespace quelmix {
namespace {

using test::readText;
using test::waitForFiles;

QString display() { return test::e2eDisplay(); }

test::ToolRun xdo(const QStringList& args) { return test::runOnDisplay(display(), "xdotool", args); }

TEST(EndToEnd, BuilderAndOptionsAnswerTheMouseAndKeys) {
  if (display().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  test::OneGameHome home;
  ASSERT_TRUE(home.ok);
  // A menu program of one bank, kept beside the games, not among them.
  const QString tools = QDir(home.dir.path()).filePath("tools");
  QDir().mkpath(tools);
  ASSERT_FALSE(test::RomBuilder().title("MENU").romSizeCode(0).write(tools, "gbpack.gb").isEmpty());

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

  // ---- the cartridge pane's caption, as it stands before any operation
  bool simulatedCaption = false;
  for (const QString& line : readText(home.geometry).split('\n'))
    simulatedCaption =
        simulatedCaption || (line.startsWith("pnlUnderClient ") && line.endsWith(" GB Exchanger (simulated)"));
  EXPECT_TRUE(simulatedCaption) << readText(home.geometry).toStdString();

  const std::map<QString, QRect> boxes = test::boxesIn(home.geometry);
  const auto at = [&](const char* name) {
    EXPECT_TRUE(boxes.count(name)) << name;
    return boxes.count(name) ? boxes.at(name).center() : QPoint();
  };
  const auto click = [&](QPoint p, const char* clicks = "1") {
    ASSERT_EQ(xdo({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "--repeat", clicks, "1"}).exit,
              0);
  };
  const auto key = [](const QString& keys) { ASSERT_EQ(xdo({"key", keys}).exit, 0); };
  // A menu by its key, then an item by its own: typed as a person does, the menu being up
  // before the item's key comes.
  // With no window manager the keyboard goes where X puts it: to the window first.
  const QString window = QString::number(test::windowId(home.geometry));
  const auto menuItem = [&window](const QString& menuKey, const QString& itemKey) {
    ASSERT_EQ(xdo({"windowfocus", "--sync", window}).exit, 0);
    ASSERT_EQ(xdo({"key", "--delay", "250", menuKey, itemKey}).exit, 0);
  };
  const auto type = [](const QString& text) { ASSERT_EQ(xdo({"type", "--delay", "20", text}).exit, 0); };

  // ---- the game goes into the builder by a double click; Build To File with no menu program
  // says so in a box before any dialog comes up
  click(at("lviewGames#0"), "2");
  click(at("tbtnBuild"));
  ASSERT_TRUE(test::windowsBecome(display(), "Quelmix", 1)) << "nothing said that no menu program is set";
  EXPECT_TRUE(test::windowsBecome(display(), "Build Multi-Rom", 0));
  key("Return");
  ASSERT_TRUE(test::windowsBecome(display(), "Quelmix", 0));

  // ---- with a menu program set (in the settings, as the GBPack item stores it), the build
  // names what it wrote
  ASSERT_TRUE(test::askWindowToClose(display().toStdString(), test::windowId(home.geometry)));
  ASSERT_TRUE(program.waitForFinished(test::kXGiveUpMs)) << "the window did not close";
  {
    SettingsFile settings(home.settings());
    settings.writeString("SETTINGS", "GBPack", QDir(tools).filePath("gbpack.gb"));
    settings.flush();
  }
  QFile::remove(home.geometry);
  ASSERT_TRUE(test::startWithHooks(program, display(), home.data, home.messages, home.geometry));
  ASSERT_TRUE(waitForFiles(home.hooks, [&] { return QFileInfo::exists(home.geometry); })) << "no second start";
  click(at("lviewGames#0"), "2");
  click(at("tbtnBuild"));
  ASSERT_TRUE(test::windowsBecome(display(), "Build Multi-Rom", 1)) << "no build dialog came up";
  type("party.gb");
  key("Return");
  const QString image = QDir(home.roms).filePath("party.gb");
  EXPECT_TRUE(lastLineIs("Built multi-rom image " + image + ".")) << lines().join('\n').toStdString();
  // One game needs no menu: the image is the game.
  EXPECT_EQ(test::readFile(image), test::readFile(QDir(home.roms).filePath("one.gb")));
  EXPECT_TRUE(test::keepScreenshot(display(), "builder-after-build-to-file"));

  // ---- Options > Emulator Filename: the path is taken and nothing is asked about quotes (the
  // line would come only after an answer)
  menuItem("alt+o", "e");
  ASSERT_TRUE(test::windowsBecome(display(), "Select File To Be Used For Gameboy Emulation", 1))
      << "no emulator dialog came up";
  type("/bin/true");
  key("Return");
  EXPECT_TRUE(lastLineIs("Emulator changed to /bin/true.")) << lines().join('\n').toStdString();

  // ---- Options > Direct Port I/O First by its own key; the close stores it
  menuItem("alt+o", "f");
  ASSERT_TRUE(test::askWindowToClose(display().toStdString(), test::windowId(home.geometry)));
  ASSERT_TRUE(program.waitForFinished(test::kXGiveUpMs)) << "the window did not close";
  const SettingsFile settings(home.settings());
  EXPECT_TRUE(settings.readBool("SETTINGS", "WINDOWSNTPATCH", false)) << "the item's key did not reach it";
  EXPECT_EQ(settings.readString("SETTINGS", "EMULATOR", QString()), "/bin/true");
}

}  // namespace
}  // namespace quelmix
