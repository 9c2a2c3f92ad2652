// The panes' tool bars at the window's first-start size and wider: every item stands on its bar,
// none moved into the overflow menu behind the bar's arrow.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

#include "AppTestSupport.h"
#include "app/UfrmMain.h"
#include "app/UfrmQuelmPane.h"
#include "cart/UfrmExchangerTalk.h"

using namespace quelmix;

namespace {

class ToolBarFit : public test::AppTest {};

TEST_F(ToolBarFit, EveryItemStaysOnTheBarAtTheFirstStartSizeAndWider) {
  const QSize sizes[] = {QSize(), QSize(1024, 768), QSize(1280, 1024)};  // none: as the first start opens it
  for (const QSize& size : sizes) {
    SCOPED_TRACE(size.isValid() ? QString("%1x%2").arg(size.width()).arg(size.height()).toStdString() : "first start");
    auto window = std::make_unique<TfrmMain>();
    window->show();
    QCoreApplication::processEvents();
    if (size.isValid()) {
      window->resize(size);
      QCoreApplication::processEvents();
    }
    for (TfrmQuelmPane* pane : window->PaneList)
      for (QToolBar* bar : pane->findChildren<QToolBar*>()) {
        SCOPED_TRACE((pane->objectName() + "/" + bar->objectName()).toStdString());
        if (!bar->isVisible()) continue;
        for (QToolButton* extension : bar->findChildren<QToolButton*>("qt_toolbar_ext_button"))
          EXPECT_FALSE(extension->isVisible()) << "an overflow arrow";
        for (QAction* action : bar->actions()) {
          QWidget* item = bar->widgetForAction(action);
          if (!item || !action->isVisible()) continue;
          SCOPED_TRACE(item->objectName().toStdString());
          EXPECT_TRUE(item->isVisible()) << "in the overflow menu";
          EXPECT_TRUE(bar->rect().contains(item->geometry())) << "cut off by the bar's edge";
        }
      }
  }
}

// A change of style gives a bar its style's margins back; the cartridge pane's bar needs them off.
TEST_F(ToolBarFit, CartridgeBarKeepsItsLastItemAfterAChangeOfStyle) {
  const std::unique_ptr<QStyle> style(QStyleFactory::create("Fusion"));  // outlives the window that uses it
  auto window = std::make_unique<TfrmMain>();
  window->show();
  QCoreApplication::processEvents();
  TfrmExchangerTalk* pane = window->frmExchangerTalk;
  pane->ToolBar1->setStyle(style.get());
  QCoreApplication::processEvents();
  EXPECT_TRUE(pane->chkUseDetectedSize->isVisible());
  EXPECT_TRUE(pane->ToolBar1->rect().contains(pane->chkUseDetectedSize->geometry()));
}

}  // namespace
