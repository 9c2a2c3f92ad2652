// The real window under a real X server at its first start on a large and a small screen, and
// at its smallest size (a stored size of 1x1): on the screen, with three rows of the folder tree
// and of the game list whole, as the window's geometry dump gives them. A picture of each screen
// goes to the build folder's artifacts/screens/. Runs inside scripts/e2e.sh.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <memory>
#include <vector>

#include "core/common/SettingsFile.h"
#include "support/QtPrinters.h"
#include "support/RomBuilder.h"
#include "system/e2e/WindowClose.h"
#include "system/e2e/XTools.h"

namespace quelmix {
namespace {

// The rows a list shows from its top ("NAME#0", "NAME#1", ...), clipped to its viewport.
std::vector<QRect> rowsOf(const std::map<QString, QRect>& boxes, const QString& list) {
  std::vector<QRect> rows;
  for (int n = 0; boxes.count(list + "#" + QString::number(n)); ++n)
    rows.push_back(boxes.at(list + "#" + QString::number(n)));
  return rows;
}

TEST(EndToEnd, FirstStartAndSmallestSizeShowThreeRowsOfEachList) {
  if (test::e2eDisplay().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  struct Case {
    const char* picture;
    QSize screen;  // 1280x1024: scripts/e2e.sh's own
    bool smallest;
  };
  const Case cases[] = {
      {"first-start-1280x1024", {1280, 1024}, false},
      {"first-start-1024x768", {1024, 768}, false},
      {"smallest-size", {1280, 1024}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    test::OneGameHome home;
    ASSERT_TRUE(home.ok);
    for (const char* title : {"ALPHA", "BRAVO", "CHARLIE", "DELTA"})
      ASSERT_FALSE(test::RomBuilder().title(title).write(home.roms, QString(title).toLower() + ".gb").isEmpty());
    if (c.smallest) {
      SettingsFile settings(home.settings());
      for (const auto& [key, value] : {std::pair{"LEFT", 0}, {"TOP", 0}, {"WIDTH", 1}, {"HEIGHT", 1}})
        settings.writeInteger("WINDOWPOS", key, value);
      settings.flush();
    }
    QProcess xvfb;
    const std::unique_ptr<QProcess, void (*)(QProcess*)> xvfbEnder(&xvfb, [](QProcess* p) {
      if (p->state() == QProcess::NotRunning) return;
      p->kill();
      p->waitForFinished();
    });
    const QString display = c.screen == QSize(1280, 1024) ? test::e2eDisplay() : test::startXServer(xvfb, c.screen);
    ASSERT_FALSE(display.isEmpty()) << "no X server of the test's own";

    QProcess program;
    const std::unique_ptr<QProcess, void (*)(QProcess*)> ender(&program, [](QProcess* p) {
      if (p->state() == QProcess::NotRunning) return;
      p->kill();
      p->waitForFinished();
    });
    ASSERT_TRUE(test::startWithHooks(program, display, home.data, home.messages, home.geometry));
    ASSERT_TRUE(test::waitForFiles(home.hooks, [&] {
      return QFileInfo::exists(home.geometry) && test::readText(home.messages).contains("Quelmix V2.2 - Ready.");
    })) << "the window never came up";
    const auto boxes = test::boxesIn(home.geometry);

    const QRect screen(QPoint(0, 0), c.screen);
    for (const char* panel :
         {"pnlExchangerTalk", "pnlMessages", "pnlDirectory", "pnlGames", "pnlEmulator", "pnlMultiBuild"}) {
      ASSERT_TRUE(boxes.count(panel)) << panel;
      EXPECT_TRUE(screen.contains(boxes.at(panel))) << panel << " is off the screen";
    }
    ASSERT_TRUE(boxes.count("rows"));
    if (!c.smallest) {
      // The designed size or more.
      EXPECT_GE(boxes.at("rows").width(), 600);
      EXPECT_GE(boxes.at("rows").height(), 452 - 30) << "the rows under the menu bar";
    }
    for (const char* list : {"DirectoryListBox1", "lviewGames"}) {
      SCOPED_TRACE(list);
      const std::vector<QRect> rows = rowsOf(boxes, list);
      ASSERT_GE(rows.size(), 3u) << test::readText(home.geometry).toStdString();
      for (int n = 1; n < 3; ++n) {
        EXPECT_EQ(rows[n].height(), rows[0].height()) << "row " << n << " is cut by the list's edge";
        EXPECT_GT(rows[n].top(), rows[n - 1].top());
      }
    }
    EXPECT_TRUE(test::keepScreenshot(display, c.picture));

    ASSERT_TRUE(test::askWindowToClose(display.toStdString(), test::windowId(home.geometry)));
    ASSERT_TRUE(program.waitForFinished(test::kXGiveUpMs)) << "the window did not close";
  }
}

}  // namespace
}  // namespace quelmix
