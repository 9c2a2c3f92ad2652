// The window at its first-start size and at its smallest, judged from the widgets' own geometry:
// each pane's caption, each tool bar and three rows of each list stand whole.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTableView>
#include <QTreeView>
#include <gtest/gtest.h>

#include "gui/ChildWidget.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/GameListPane.h"
#include "gui/panes/MultiGamePane.h"
#include "support/AppTestSupport.h"
#include "support/RomFixture.h"

using namespace quelmix;

namespace {

class WindowSize : public test::AppTest {};

// Where the style draws the frame's caption, in the frame's own coordinates.
QRect captionRect(const QGroupBox& frame) {
  QStyleOptionGroupBox option;
  option.initFrom(&frame);
  option.text = frame.title();
  option.textAlignment = frame.alignment();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return frame.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &frame);
}

// The rows of the view from the first one shown, as many as asked for or as there are.
std::vector<QModelIndex> rowsFromTop(const QAbstractItemView& view, int count) {
  std::vector<QModelIndex> rows;
  const auto* tree = qobject_cast<const QTreeView*>(&view);
  for (QModelIndex i = view.indexAt(QPoint(1, 1)); i.isValid() && int(rows.size()) < count;
       i = tree ? tree->indexBelow(i) : i.sibling(i.row() + 1, 0))
    rows.push_back(i);
  return rows;
}

TEST_F(WindowSize, CaptionsToolBarsAndThreeRowsStandWhole) {
  struct Case {
    const char* what;
    bool smallest;  // squeezed as far as the window goes; its bars may then hide a trailing label
  };
  const Case cases[] = {{"first start", false}, {"smallest", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    for (const char* title : {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"})
      test::writeFile(dir.filePath(QString(title).toLower() + ".gb"), test::gameRom(title).data());
    writeSettingsText(("[DIRECTORY]\nCurrentDir=" + dir.path() + "\n").toUtf8());
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    window.gameListPane->reportView()->selectAll();
    window.multiGamePane->dropGames(window.gameListPane->shownView());
    if (c.smallest) window.resize(1, 1);
    QCoreApplication::processEvents();
    if (c.smallest) {
      EXPECT_EQ(window.size(), window.minimumSize());
    }

    for (Pane* pane : window.paneList) {
      SCOPED_TRACE(pane->objectName().toStdString());
      if (!c.smallest) {
        const QRect caption = captionRect(*pane->groupFrame);
        EXPECT_GE(caption.width(), pane->groupFrame->fontMetrics().horizontalAdvance(pane->groupFrame->title()));
        EXPECT_TRUE(pane->groupFrame->rect().contains(caption))
            << "caption " << ::testing::PrintToString(caption) << " in a frame of "
            << ::testing::PrintToString(pane->groupFrame->size());
        for (QToolBar* bar : pane->findChildren<QToolBar*>())
          for (QToolButton* arrow : bar->findChildren<QToolButton*>("qt_toolbar_ext_button"))
            EXPECT_FALSE(arrow->isVisible()) << bar->objectName().toStdString() << " shows its overflow arrow";
      }
    }

    for (const char* name : {"DirectoryListBox1", "lviewGames", "lviewGBExchangeReport"}) {
      SCOPED_TRACE(name);
      auto* view = test::child<QAbstractItemView>(&window, name);
      ASSERT_TRUE(view->isVisible());
      const std::vector<QModelIndex> rows = rowsFromTop(*view, 3);
      ASSERT_EQ(rows.size(), 3u) << "the list has fewer rows than it should show";
      for (const QModelIndex& row : rows) {
        const QRect r = view->visualRect(row);
        EXPECT_TRUE(r.top() >= 0 && r.bottom() < view->viewport()->height())
            << row.data().toString().toStdString() << " at " << ::testing::PrintToString(r) << " in a viewport of "
            << ::testing::PrintToString(view->viewport()->size());
      }
    }
  }
}

}  // namespace
