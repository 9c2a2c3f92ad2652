// A stored window placement that does not suit the screen (a position from a screen that is
// gone, a size larger than this screen, a scale factor that doubles every length) opens the
// window on the screen, under a real X server of the test's own at the screen size each case
// names. The X server says where the window is. Runs inside scripts/e2e.sh, with the other
// EndToEnd tests; a picture of each screen goes to the build folder's artifacts/screens/.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "system/e2e/WindowClose.h"
#include "system/e2e/XTools.h"
#include "core/common/SettingsFile.h"
#include "support/QtPrinters.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

// The window's place on the X screen, from the X server (device pixels).
QRect xGeometry(const QString& display, quint32 window) {
  const test::ToolRun run =
      test::runOnDisplay(display, "xdotool", {"getwindowgeometry", "--shell", QString::number(window)});
  QRect r;
  for (const QString& line : run.output.split('\n')) {
    const QStringList kv = line.split('=');
    if (kv.size() != 2) continue;
    if (kv[0] == "X") r.moveLeft(kv[1].toInt());
    if (kv[0] == "Y") r.moveTop(kv[1].toInt());
    if (kv[0] == "WIDTH") r.setWidth(kv[1].toInt());
    if (kv[0] == "HEIGHT") r.setHeight(kv[1].toInt());
  }
  return r;
}

struct Placement {
  const char* what;
  QSize screen;
  const char* scaleFactor;        // QT_SCALE_FACTOR, or nullptr
  std::optional<QRect> stored;    // WINDOWPOS; none: the first start's
  std::optional<QRect> expected;  // exactly this on the X screen; none: anywhere on it
};

TEST(EndToEnd, StoredPlacementOpensTheWindowOnTheScreen) {
  if (test::e2eDisplay().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  const Placement cases[] = {
      {"left top 99999", {1280, 1024}, nullptr, QRect(99999, 99999, 700, 520), QRect(580, 504, 700, 520)},
      {"1200x900 on 1024x768", {1024, 768}, nullptr, QRect(268, 249, 1200, 900), QRect(0, 0, 1024, 768)},
      {"scale factor 2", {1280, 1024}, "2", std::nullopt, std::nullopt},
      {"1280x1024", {1280, 1024}, nullptr, QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 1024)},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.what);
    test::OneGameHome home;
    ASSERT_TRUE(home.ok);
    if (c.stored) {
      SettingsFile settings(home.settings());
      settings.writeInteger("WINDOWPOS", "LEFT", c.stored->left());
      settings.writeInteger("WINDOWPOS", "TOP", c.stored->top());
      settings.writeInteger("WINDOWPOS", "WIDTH", c.stored->width());
      settings.writeInteger("WINDOWPOS", "HEIGHT", c.stored->height());
      settings.flush();
    }
    QProcess xvfb;
    const QString display = test::startXServer(xvfb, c.screen);
    ASSERT_FALSE(display.isEmpty()) << "no X server of the test's own";
    const std::unique_ptr<QProcess, void (*)(QProcess*)> xvfbEnder(&xvfb, [](QProcess* p) {
      p->kill();
      p->waitForFinished();
    });

    const QString& geometry = home.geometry;
    const QString& messages = home.messages;
    QProcess program;
    const std::unique_ptr<QProcess, void (*)(QProcess*)> ender(&program, [](QProcess* p) {
      if (p->state() == QProcess::NotRunning) return;
      p->kill();
      p->waitForFinished();
    });
    // Unset, QT_SCALE_FACTOR would be the test's own.
    ASSERT_TRUE(test::startWithHooks(program, display, home.data, messages, geometry,
                                     {{"QT_SCALE_FACTOR", c.scaleFactor ? c.scaleFactor : "1"}}));
    ASSERT_TRUE(test::waitForFiles(home.hooks, [&] {
      return QFileInfo::exists(geometry) && test::readText(messages).contains("Quelmix V2.2 - Ready.");
    })) << "the window never came up";

    const quint32 window = test::windowId(geometry);
    ASSERT_NE(window, 0u);
    const QRect onScreen = xGeometry(display, window);
    const QRect screen(QPoint(0, 0), c.screen);
    EXPECT_TRUE(screen.contains(onScreen)) << ::testing::PrintToString(onScreen);
    if (c.expected) {
      EXPECT_EQ(onScreen, *c.expected);
    }
    if (!c.scaleFactor) {
      // Every pane is on the screen, the lowest row too (the boxes are in screen pixels here).
      const auto boxes = test::boxesIn(geometry);
      for (const char* panel :
           {"pnlExchangerTalk", "pnlMessages", "pnlDirectory", "pnlGames", "pnlEmulator", "pnlMultiBuild"}) {
        ASSERT_TRUE(boxes.count(panel)) << panel;
        EXPECT_TRUE(screen.contains(boxes.at(panel))) << panel << " is off the screen";
      }
    }
    EXPECT_TRUE(test::keepScreenshot(display, QString("window-%1").arg(c.what).replace(' ', '-')));

    // Closed without a move: the stored placement is written back as it was, for the screen it
    // came from.
    ASSERT_TRUE(test::askWindowToClose(display.toStdString(), window));
    ASSERT_TRUE(program.waitForFinished(test::kXGiveUpMs)) << "the window did not close";
    if (!c.stored) continue;
    SettingsFile settings(home.settings());
    EXPECT_EQ(QRect(settings.readInteger("WINDOWPOS", "LEFT", 0), settings.readInteger("WINDOWPOS", "TOP", 0),
                    settings.readInteger("WINDOWPOS", "WIDTH", 0), settings.readInteger("WINDOWPOS", "HEIGHT", 0)),
              *c.stored);
  }
}

}  // namespace
}  // namespace quelmix
