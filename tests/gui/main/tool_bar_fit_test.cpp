// The panes' tool bars at the window's first-start size and wider: every item stands on its bar,
// none moved into the overflow menu behind the bar's arrow.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

#include "support/AppTestSupport.h"
#include "gui/ChildWidget.h"
#include "gui/main/MainWindow.h"
#include "gui/kit/Pane.h"
#include "gui/panes/CartridgePane.h"

using namespace quelmix;

namespace {

class ToolBarFit : public test::AppTest {};

// The overflow menu of a bar outside a main window lists no widgets: a button or a drop-down
// list moved there could not be reached at all.
TEST_F(ToolBarFit, ItemsStayOnTheBarAtTheSizesTheWindowTakes) {
  struct Case {
    const char* what;
    QSize size;  // none: as the first start opens it
    // At the smallest size a trailing label or check box may give way to the arrow (the check
    // box is then offered by the menu, below).
    bool squeezed;
  };
  const Case cases[] = {
      {"first start", QSize(), false},
      {"1024x768", QSize(1024, 768), false},
      {"1280x1024", QSize(1280, 1024), false},
      {"smallest", QSize(1, 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto window = std::make_unique<MainWindow>();
    window->show();
    QCoreApplication::processEvents();
    if (c.size.isValid()) {
      window->resize(c.size);
      QCoreApplication::processEvents();
    }
    for (Pane* pane : window->paneList)
      for (QToolBar* bar : pane->findChildren<QToolBar*>()) {
        SCOPED_TRACE((pane->objectName() + "/" + bar->objectName()).toStdString());
        if (!bar->isVisible()) continue;
        if (!c.squeezed) {
          for (QToolButton* extension : bar->findChildren<QToolButton*>("qt_toolbar_ext_button"))
            EXPECT_FALSE(extension->isVisible()) << "an overflow arrow";
        }
        for (QAction* action : bar->actions()) {
          QWidget* item = bar->widgetForAction(action);
          if (!item || !action->isVisible()) continue;
          if (c.squeezed && (action->isSeparator() || qobject_cast<QLabel*>(item) || qobject_cast<QCheckBox*>(item)))
            continue;
          SCOPED_TRACE(item->objectName().toStdString());
          EXPECT_TRUE(item->isVisible()) << "in the overflow menu";
          EXPECT_TRUE(bar->rect().contains(item->geometry())) << "cut off by the bar's edge";
        }
      }
  }
}

// Squeezed to the smallest size, the cartridge bar's arrow offers the "Auto-Size" box it hides,
// as an entry that shows and sets the box's state.
TEST_F(ToolBarFit, OverflowMenuOffersAHiddenCheckBox) {
  auto window = std::make_unique<MainWindow>();
  window->show();
  QCoreApplication::processEvents();
  window->resize(1, 1);
  QCoreApplication::processEvents();
  CartridgePane* pane = window->cartridgePane;
  QCheckBox* box = test::child<QCheckBox>(pane, "chkUseDetectedSize");
  if (box->isVisible()) GTEST_SKIP() << "the box fits the bar even at the smallest size";
  auto* extension = test::child<QToolBar>(pane, "ToolBar1")->findChild<QToolButton*>("qt_toolbar_ext_button");
  ASSERT_TRUE(extension && extension->isVisible());
  ASSERT_NE(extension->menu(), nullptr);
  for (const bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "box checked" : "box unchecked");
    box->setChecked(checked);
    QAction* entry = nullptr;
    QMenu* menu = extension->menu();
    QTimer::singleShot(0, menu, [&] {
      for (QAction* action : menu->actions())
        if (action->text() == "Auto-Size") entry = action;
      menu->close();
    });
    extension->showMenu();  // returns once the menu closed
    ASSERT_NE(entry, nullptr) << "the menu leaves the box out";
    EXPECT_TRUE(entry->isCheckable());
    EXPECT_EQ(entry->isChecked(), checked);
    entry->trigger();
    EXPECT_EQ(box->isChecked(), !checked) << "the entry did not set the box";
  }
  // Wide again: the box is back on the bar and the menu no longer lists it.
  window->resize(1280, 1024);
  QCoreApplication::processEvents();
  EXPECT_TRUE(box->isVisible());
}

// A change of style gives a bar its style's margins back; the cartridge pane's bar needs them off.
TEST_F(ToolBarFit, CartridgeBarKeepsItsLastItemAfterAChangeOfStyle) {
  const std::unique_ptr<QStyle> style(QStyleFactory::create("Fusion"));  // outlives the window that uses it
  auto window = std::make_unique<MainWindow>();
  window->show();
  QCoreApplication::processEvents();
  CartridgePane* pane = window->cartridgePane;
  test::child<QToolBar>(pane, "ToolBar1")->setStyle(style.get());
  QCoreApplication::processEvents();
  EXPECT_TRUE(test::child<QCheckBox>(pane, "chkUseDetectedSize")->isVisible());
  EXPECT_TRUE(test::child<QToolBar>(pane, "ToolBar1")
                  ->rect()
                  .contains(test::child<QCheckBox>(pane, "chkUseDetectedSize")->geometry()));
}

}  // namespace
