/*
 * Checks how a pane lays itself out in its host panel, when its show and hide handlers run, and
 * which pane answers the host's resizes. The fixture docks a counting pane into a frame that is
 * still hidden, so a test decides when the host comes on screen. Tests then change the host and
 * read the effect from the pane's geometry, its counters or the host's registered handler. Status
 * messages go the other way, from pane to callback.
 */
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "support/AppTestSupport.h"
#include "gui/kit/Pane.h"

using namespace quelmix;

namespace {

class CountingPane : public Pane {
public:
  using Pane::Pane;
  int shows = 0;
  int hides = 0;

protected:
  void paneShown() override { ++shows; }
  void paneHidden() override { ++hides; }
};

// A top-level frame stands in for a host panel of the main window.
class PaneBase : public ::testing::Test {
protected:
  void SetUp() override {
    host = std::make_unique<QFrame>();
    host->resize(300, 200);
    pane = Pane::createDocked<CountingPane>(nullptr, host.get());
  }
  void showHost() {
    host->show();
    QCoreApplication::processEvents();
  }

  std::unique_ptr<QFrame> host;
  CountingPane* pane = nullptr;
};

TEST_F(PaneBase, FillsItsHostPanelWithFourPixelMarginsAndFollowsItsSize) {
  showHost();
  for (const QSize size : {QSize(300, 200), QSize(420, 150), QSize(120, 90)}) {
    host->resize(size);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->geometry(), QRect(QPoint(0, 0), size));
    // A 300 by 200 host gives a 292 by 192 frame: 4 pixels come off each side.
    EXPECT_EQ(pane->groupFrame->geometry(), QRect(4, 4, size.width() - 8, size.height() - 8));
    // The client sits 4 pixels inside the frame's own contents.
    const QRect inner = pane->groupFrame->contentsRect().adjusted(4, 4, -4, -4);
    EXPECT_EQ(pane->clientArea->geometry(), inner);
  }
}

TEST_F(PaneBase, CaptionIsBlueEightPointArialAndControlsInsideKeepTheirColour) {
  // Created before the host is shown, because Qt keeps a child added to a visible parent hidden
  // until it is shown itself.
  auto* label = new QLabel("x", pane->clientArea);
  showHost();
  EXPECT_EQ(pane->groupFrame->title(), "QuelmPane");
  EXPECT_EQ(pane->groupFrame->font().family(), "Arial");
  EXPECT_EQ(pane->groupFrame->font().pointSize(), 8);
  EXPECT_GT(test::captionPixels(pane->groupFrame, Qt::blue), 5);
  EXPECT_EQ(test::captionPixels(pane->groupFrame, Qt::red), 0);
  EXPECT_NE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_EQ(test::captionPixels(label, Qt::blue), 0) << "the controls inside keep their own colour";
}

TEST_F(PaneBase, ShowHandlerRunsAtFirstShowAndAtEveryRealChangeOfTheHostsSize) {
  EXPECT_EQ(pane->shows, 0) << "docking into a hidden panel shows nothing on screen";
  showHost();
  EXPECT_EQ(pane->shows, 1);
  EXPECT_EQ(pane->hides, 0);

  // A visible widget gets its resize event inside resize(), so the counters move without
  // processing events. One re-fit counts as one hide and one show: shows go from 1 to 2, hides
  // from 0 to 1.
  host->resize(310, 200);
  EXPECT_EQ(pane->shows, 2);
  EXPECT_EQ(pane->hides, 1);
  host->resize(310, 200);  // same size: no re-fit
  EXPECT_EQ(pane->shows, 2);

  host->hide();
  EXPECT_EQ(pane->hides, 2);
  host->resize(250, 250);  // not on screen: no re-fit
  EXPECT_EQ(pane->shows, 2);
  EXPECT_EQ(pane->hides, 2);
}

TEST_F(PaneBase, PaneFreedBeforeItsPanelLeavesThePanelWithoutResizeHandler) {
  showHost();
  EXPECT_EQ(Pane::resizeHandlerOf(host.get()), pane);
  // The fixture's pane pointer dangles from here on, so the remaining steps use only the host.
  delete pane;
  EXPECT_EQ(Pane::resizeHandlerOf(host.get()), nullptr);
  host->resize(500, 300);  // must reach no freed pane
  QCoreApplication::processEvents();
}

TEST_F(PaneBase, SecondPaneDockedIntoThePanelTakesTheResizeHandlerOver) {
  auto* second = Pane::createDocked<CountingPane>(nullptr, host.get());
  showHost();
  // Taken after the host is shown, so the comparison measures the single resize below and not the
  // first show.
  const int firstShows = pane->shows;
  const int secondShows = second->shows;
  host->resize(333, 222);
  EXPECT_EQ(pane->shows, firstShows);
  EXPECT_EQ(second->shows, secondShows + 1);
  EXPECT_EQ(Pane::resizeHandlerOf(host.get()), second);
}

TEST_F(PaneBase, StatusMessageIsDroppedUntilTheCallbackIsSet) {
  pane->statusMessage(0x123456, "nobody listens");  // no callback: nothing, no error

  std::vector<std::pair<MessageColour, QString>> seen;
  pane->onStatusMessage = [&](MessageColour c, const QString& t) { seen.emplace_back(c, t); };
  pane->statusMessage(kMessageError, "Failed to flash rom.");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, kMessageError);
  EXPECT_EQ(seen[0].second, "Failed to flash rom.");
}

}  // namespace
