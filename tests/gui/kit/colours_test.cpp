// The window's fixed colours as they are drawn, read from the pixels: exactly as designed in a
// light desktop theme; in a dark one every text reads at a contrast of at least 4.5:1 (WCAG AA)
// in a colour of the same hue, and the comment box takes the theme's own background. Also when
// the theme changes while the window is open.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "gui/ChildWidget.h"
#include "support/AppTestSupport.h"
#include "gui/kit/Colours.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/MessagesPane.h"
#include "gui/kit/PleaseWaitDialog.h"
#include "gui/panes/CartridgePane.h"
#include "gui/panes/DirectoryPane.h"
#include "gui/panes/GameListPane.h"
#include "gui/panes/MultiGameListView.h"
#include "gui/panes/MultiGamePane.h"
#include "support/DrawnPixels.h"
#include "support/RomBuilder.h"

using namespace quelmix;

namespace {

QImage caption(QGroupBox* box) {
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  return test::drawnMagnified(
      box, box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box));
}

QImage checkBoxText(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  option.text = box->text();
  return test::drawnMagnified(box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
}

// A cell of the game list away from the selection and the grid lines.
QImage gameCell(QAbstractItemView* view, int row, int column) {
  view->clearSelection();
  QCoreApplication::processEvents();
  const QRect cell = view->visualRect(view->model()->index(row, column)).adjusted(2, 2, -2, -2);
  return test::drawnMagnified(view->viewport(), cell);
}

// Each fixed colour: the colour it is designed in, and where it is drawn.
struct Fixed {
  const char* what;
  QColor designed;
  std::function<QImage(MainWindow&)> drawn;
};

const std::vector<Fixed>& fixedColours() {
  static const std::vector<Fixed> fixed = {
      {"pane caption", kBlue, [](MainWindow& w) { return caption(w.gameListPane->groupFrame); }},
      {"message pane caption", kRed, [](MainWindow& w) { return caption(w.messagesPane->groupFrame); }},
      {"selected directory", kMaroon,
       [](MainWindow& w) { return test::drawnMagnified(test::child<QLabel>(w.directoryPane, "lblSelectedDir")); }},
      {"game list summary", kMaroon,
       [](MainWindow& w) { return test::drawnMagnified(test::child<QLabel>(w.gameListPane, "lblGameSize")); }},
      {"game row", kBlue, [](MainWindow& w) { return gameCell(w.gameListPane->shownView(), 1, 1); }},
      {"Auto-Refresh", kBlack,
       [](MainWindow& w) { return checkBoxText(test::child<QCheckBox>(w.directoryPane, "chkAutoRead")); }},
      {"action letter", kBlack,
       [](MainWindow& w) { return test::drawnMagnified(test::child<QLabel>(w.cartridgePane, "pnlAction")); }},
      {"multi-game total", kMaroon,
       [](MainWindow& w) { return test::drawnMagnified(test::child<QLabel>(w.multiGamePane, "lblTotal")); }},
      {"multi-game total over capacity", kRed,
       [](MainWindow& w) {
         for (int i = 0; i < 2; ++i)
           test::child<MultiGameListView>(w.multiGamePane, "lviewGBExchange")
               ->append(MultiEntry{"G", 0, {"256", "/r/g.gb"}});
         test::child<QComboBox>(w.multiGamePane, "comFlashSize")->setCurrentText("4Mb");
         w.multiGamePane->updateTotals();
         const QImage drawn = test::drawnMagnified(test::child<QLabel>(w.multiGamePane, "lblTotal"));
         test::child<MultiGameListView>(w.multiGamePane, "lviewGBExchange")->clearEntries();
         w.multiGamePane->updateTotals();
         return drawn;
       }},
      {"typed comment", kBlack,
       [](MainWindow& w) {
         test::child<QComboBox>(w.gameListPane, "comComment")->setEditText("Classic");
         return test::drawnMagnified(test::child<QComboBox>(w.gameListPane, "comComment")->lineEdit());
       }},
      // The count line of the read, in the progress colour, on the pane's black in every theme.
      {"status line", QColor(0x20, 0xFF, 0x30),
       [](MainWindow& w) {
         return test::drawnMagnified(test::child<QTextEdit>(w.messagesPane, "reditMessages")->viewport());
       }},
      {"wait window", kBlack,
       [](MainWindow&) {
         const auto wait = PleaseWaitDialog::showForRead();
         return test::drawnMagnified(test::child<QLabel>(wait, "Panel1"));
       }},
  };
  return fixed;
}

// The strongest of red, green and blue: a colour's hue, roughly, for the saturated ones here.
int dominant(const QColor& c) {
  if (c.red() >= c.green() && c.red() >= c.blue()) return 0;
  return c.green() >= c.blue() ? 1 : 2;
}
bool chromatic(const QColor& c) { return c.saturation() > 100; }

class Colours : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    light_ = QApplication::palette();
    for (const char* name : {"one.gb", "two.gb"})
      ASSERT_FALSE(test::RomBuilder().title(name).write(roms_.path(), name).isEmpty());
  }
  void TearDown() override {
    window_.reset();
    QApplication::setPalette(light_);
    AppTest::TearDown();
  }
  void open() {
    window_ = std::make_unique<MainWindow>();
    window_->show();
    window_->gameListPane->readDirectory(roms_.path());
    for (int turn = 0; turn < 1000 && window_->gameListPane->shownView()->model()->rowCount() < 2; ++turn)
      QCoreApplication::processEvents();
    ASSERT_EQ(window_->gameListPane->shownView()->model()->rowCount(), 2);
  }
  static void theme(const QPalette& palette) {
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
  }

  // Every fixed colour drawn as designed (a light theme) or readable in the same hue (a dark one).
  void expectEveryFixedColour(bool dark) {
    for (const Fixed& f : fixedColours()) {
      SCOPED_TRACE(f.what);
      const QImage drawn = f.drawn(*window_);
      const QColor background = test::mostFrequentColour(drawn);
      const QColor ink = test::inkOn(drawn, background);
      const double contrast = contrastRatio(ink, background);
      const std::string seen = ink.name().toStdString() + " on " + background.name().toStdString();
      if (!dark) {
        EXPECT_TRUE(test::near(ink, f.designed)) << seen;
        continue;
      }
      EXPECT_GE(contrast, 4.5) << seen;
      if (chromatic(f.designed)) {
        EXPECT_EQ(dominant(ink), dominant(f.designed)) << seen << ": not the designed hue";
      }
    }
    // A selected game stays marked in the theme's highlight while another window is in front.
    QAbstractItemView* list = window_->gameListPane->shownView();
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::setActiveWindow(nullptr);
    QCoreApplication::processEvents();
    ASSERT_FALSE(list->isActiveWindow());
    const QRect cell = list->visualRect(list->model()->index(0, 1)).adjusted(2, 2, -2, -2);
    const QColor selected = test::mostFrequentColour(list->viewport()->grab(cell).toImage());
    const QColor highlight = (dark ? test::darkDesktopPalette() : light_).color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(selected, highlight) << selected.name().toStdString();
    list->clearSelection();
    QApplication::setActiveWindow(window_.get());
    // The comment box has the designed white in a light theme and the theme's own base colour
    // in a dark one.
    const QColor box =
        test::mostFrequentColour(test::drawn(test::child<QComboBox>(window_->gameListPane, "comComment")->lineEdit()));
    EXPECT_EQ(box, dark ? test::darkDesktopPalette().color(QPalette::Base) : QColor(kWhite))
        << box.name().toStdString();
  }

  QPalette light_;
  QTemporaryDir roms_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(Colours, LightThemeDrawsTheDesignedColours) {
  open();
  expectEveryFixedColour(false);
}

TEST_F(Colours, DarkThemeFromTheStartReadsInTheSameHues) {
  theme(test::darkDesktopPalette());
  open();
  expectEveryFixedColour(true);
}

TEST_F(Colours, ThemeChangesWhileTheWindowIsOpenAreFollowed) {
  open();
  theme(test::darkDesktopPalette());
  {
    SCOPED_TRACE("light to dark");
    expectEveryFixedColour(true);
  }
  theme(light_);
  {
    SCOPED_TRACE("and back to light");
    expectEveryFixedColour(false);
  }
}

TEST(ReadableOn, KeepsTheColourWhereItReadsAndLightensItWhereItDoesNot) {
  const QColor darkBase(0x24, 0x24, 0x24);
  for (const QColor& c : {kMaroon, kBlue, kRed, kBlack, QColor(0x00, 0x80, 0x00)}) {
    EXPECT_EQ(readableOn(c, Qt::white), c) << "light backgrounds keep the designed colour";
    const QColor readable = readableOn(c, darkBase);
    EXPECT_GE(contrastRatio(readable, darkBase), 4.5) << c.name().toStdString();
    EXPECT_LT(contrastRatio(readable, darkBase), 6.0) << c.name().toStdString() << ": lightened no further than needed";
  }
  EXPECT_EQ(readableOn(QColor(0xFF, 0xE0, 0xD0), Qt::black), QColor(0xFF, 0xE0, 0xD0)) << "already readable";
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(QColor(0x04, 0x04, 0xE7), darkBase), 1.6, 0.05);
}

}  // namespace
