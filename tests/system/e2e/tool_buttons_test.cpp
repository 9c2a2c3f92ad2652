// Every tool button of every pane, found where the window says it is and pressed with the real
// mouse (xdotool) under a real X server: at the first start's size and at the smallest size the
// window can be made. A press shows what it does: a status line or a box or file dialog, which
// is then closed like any window. Runs inside scripts/e2e.sh, with the other EndToEnd tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "system/e2e/WindowClose.h"
#include "system/e2e/XTools.h"
#include "core/common/SettingsFile.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::boxesIn;
using test::readText;
using test::waitForFiles;

QString display() { return test::e2eDisplay(); }

test::ToolRun run(const QString& program, const QStringList& args) {
  return test::runOnDisplay(display(), program, args);
}

QStringList windowsTitled(const QString& title, bool wait) { return test::windowsTitled(display(), title, wait); }

// What a press of each button shows: a status line, or a window of that title.
struct Press {
  const char* button;
  const char* hostPanel;
  const char* message;  // or nullptr
  const char* window;   // or nullptr
};
const Press kPresses[] = {
    {"tbtnRefresh", "pnlDirectory", "1 read from cache, 0 new games.", nullptr},
    {"tbtnCheckCard", "pnlExchangerTalk", "GBExchanger Found.", nullptr},
    {"tbtnLoadSram", "pnlExchangerTalk", nullptr, "Transfer SRAM from GBExchanger to PC"},
    {"tbtnSaveSRAM", "pnlExchangerTalk", nullptr, "Transfer SRAM from GBExchanger to PC."},
    {"tbtnRomOpen", "pnlExchangerTalk", nullptr, "Flash Rom From PC"},
    {"tbtnRomSave", "pnlExchangerTalk", nullptr, "Backup Rom To PC"},
    {"tbnNew", "pnlMultiBuild", nullptr, nullptr},        // clears a list that is empty: nothing to see
    {"tbtnFlash", "pnlMultiBuild", nullptr, "Quelmix"},   // "No games in list."
    {"tbtnRemove", "pnlMultiBuild", nullptr, "Quelmix"},  // "No games selected"
    {"tbtnBuild", "pnlMultiBuild", nullptr, "Quelmix"},
    {"tbtnOpenGameList", "pnlMultiBuild", nullptr, "Open Game List"},
    {"tbtnSaveList", "pnlMultiBuild", nullptr, "Save Game List"},
};

void keepScreenshot(const QString& name) { EXPECT_TRUE(test::keepScreenshot(display(), name)) << name.toStdString(); }

// One run of the program at the size the settings give (none: the first start's size).
void pressEveryToolButton(const QSize* stored, const char* what) {
  SCOPED_TRACE(what);
  test::OneGameHome home;
  ASSERT_TRUE(home.ok);
  if (stored) {
    SettingsFile settings(home.settings());
    settings.writeInteger("WINDOWPOS", "WIDTH", stored->width());
    settings.writeInteger("WINDOWPOS", "HEIGHT", stored->height());
    settings.flush();
  }
  const QString& geometry = home.geometry;
  const QString& messages = home.messages;
  const QString& hooks = home.hooks;

  QProcess program;
  // Ended whatever happens, so that no window of this run stays over the next one.
  const std::unique_ptr<QProcess, void (*)(QProcess*)> ender(&program, [](QProcess* p) {
    p->kill();
    p->waitForFinished();
  });
  ASSERT_TRUE(test::startWithHooks(program, display(), home.data, messages, geometry));
  const auto lines = [&] { return readText(messages).split('\n', Qt::SkipEmptyParts); };
  ASSERT_TRUE(waitForFiles(hooks, [&] {
    return QFileInfo::exists(geometry) && lines().contains("Quelmix V2.2 - Ready.");
  })) << "the window never came up";
  const std::map<QString, QRect> boxes = boxesIn(geometry);
  keepScreenshot(QString("window-%1").arg(what).replace(' ', '-'));

  for (const Press& press : kPresses) {
    SCOPED_TRACE(press.button);
    const auto found = boxes.find(press.button);
    ASSERT_NE(found, boxes.end()) << "not on screen";
    const QRect button = found->second;
    ASSERT_TRUE(boxes.count(press.hostPanel));
    // Whole inside its pane's panel: a button cut off by a squeezed panel cannot be pressed.
    EXPECT_TRUE(boxes.at(press.hostPanel).contains(button)) << "cut off by its panel";
    EXPECT_GE(button.width(), 16);
    EXPECT_GE(button.height(), 16);

    const qsizetype before = lines().size();
    const QPoint centre = button.center();
    ASSERT_EQ(
        run("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}).exit, 0);
    if (press.message) {
      EXPECT_TRUE(waitForFiles(hooks, [&] { return lines().mid(before).contains(press.message); }))
          << "no \"" << press.message << "\" after the press";
      continue;
    }
    if (!press.window) continue;
    const QStringList opened = windowsTitled(press.window, true);
    ASSERT_EQ(opened.size(), 1) << "no window \"" << press.window << "\" after the press";
    // Closed, and gone before the next press, which the modal window would swallow. A window
    // that has only just come up may miss the first request: it is asked again.
    // (A request to a window that has gone in between is refused; that is no fault.)
    ASSERT_TRUE(test::askWindowToClose(display().toStdString(), opened.first().toUInt()));
    int tries = 0;
    while (!windowsTitled(press.window, false).isEmpty() && ++tries < 500)
      test::askWindowToClose(display().toStdString(), opened.first().toUInt());
    ASSERT_LT(tries, 500) << "the window did not close";
  }
}

TEST(EndToEnd, EveryToolButtonIsOnScreenAndAnswersTheMouse) {
  if (display().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  pressEveryToolButton(nullptr, "first start size");
  // A stored size of one pixel: the window opens at the smallest size its layout allows.
  const QSize tiny(1, 1);
  pressEveryToolButton(&tiny, "smallest size");
}

}  // namespace
}  // namespace quelmix
