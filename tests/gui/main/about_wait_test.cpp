/*
 * Checks the lifetime and look of two windows, the modal about box and the modeless wait window,
 * and the frame cycle of the busy animation. The about box blocks the code that opens it, so its
 * checks are queued beforehand and run inside its event loop. The wait window lets the caller go
 * on and lasts as long as the handle returned for it. For both, counting the live widgets of the
 * class shows whether the window was really destroyed.
 */
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "support/AppTestSupport.h"
#include "gui/main/AboutBox.h"
#include "gui/ChildWidget.h"
#include "gui/main/MainWindow.h"
#include "gui/kit/PleaseWaitDialog.h"

using namespace quelmix;

namespace {

// Hidden widgets count too, so 0 means destroyed and not merely closed. inherits() compares the
// meta-object's class name, which includes the namespace, and also matches subclasses.
int count(const char* className) {
  int n = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (w->inherits(className)) ++n;
  return n;
}

class AboutBoxTest : public test::AppTest {};

struct Closing {
  const char* how;
  std::function<void(AboutBox&)> close;
};

// Help > About shows the box modally; however it is closed, it is gone afterwards.
TEST_F(AboutBoxTest, ShowsVersionModallyAndIsFreedHoweverItCloses) {
  const std::vector<Closing> ways = {
      {"OK button", [](AboutBox& b) { test::child<QPushButton>(&b, "OKButton")->click(); }},
      {"title-bar close", [](AboutBox& b) { b.close(); }},
      {"Enter key",
       [](AboutBox& b) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QApplication::sendEvent(&b, &press);
       }},
  };
  MainWindow window;
  window.show();
  QAction* about = window.findChild<QAction*>("About1");
  ASSERT_NE(about, nullptr);
  for (const Closing& way : ways) {
    bool seen = false;
    // Queued before the trigger below, which does not return until the box closes; the timer fires
    // in the box's own event loop. Capturing locals by reference relies on that order.
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* box = qobject_cast<AboutBox*>(modal);
      if (!box) {
        // Any other modal window must be closed as well, or its event loop would keep trigger()
        // from returning.
        if (modal) modal->close();
        FAIL() << way.how << ": no about box";
      }
      seen = true;
      EXPECT_EQ(box->parentWidget(), &window);
      EXPECT_TRUE(box->isModal());
      EXPECT_EQ(box->windowTitle(), "About");
      EXPECT_EQ(box->size(), QSize(298, 213));
      EXPECT_EQ(test::child<QLabel>(box, "Version")->text(), "V2.2") << "never the designed text";
      EXPECT_EQ(test::child<QLabel>(box, "Quelmix")->text(), "Quelmix");
      EXPECT_EQ(test::child<QFrame>(box, "Panel1")->geometry(), QRect(8, 8, 281, 161));
      EXPECT_TRUE(test::child<QPushButton>(box, "OKButton")->isDefault());
      EXPECT_FALSE(test::child<QLabel>(box, "ProgramIcon")->pixmap().isNull());
      way.close(*box);
    });
    about->trigger();
    // Fails both when the queued step never ran and when it found no about box.
    EXPECT_TRUE(seen) << way.how;
    EXPECT_EQ(count("quelmix::AboutBox"), 0) << way.how;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << way.how;
  }
}

TEST(PleaseWait, EachReadShowsItsOwnWindowAndRemovesIt) {
  // The second round shows that a new window can be opened after the first one is gone.
  for (int read = 0; read < 2; ++read) {
    {
      auto wait = PleaseWaitDialog::showForRead();
      EXPECT_EQ(count("quelmix::PleaseWaitDialog"), 1);
      EXPECT_TRUE(wait->isVisible());
      EXPECT_TRUE(wait->isWindow());
      EXPECT_EQ(wait->parentWidget(), nullptr) << "no owner";
      EXPECT_FALSE(wait->isModal());
      EXPECT_EQ(wait->windowTitle(), "Quelmix V2.2");
      EXPECT_EQ(wait->size(), QSize(409, 90));
      EXPECT_EQ(test::child<QLabel>(wait, "Panel1")->text(), "Please Wait - Reading Game List...");
      EXPECT_EQ(test::child<QLabel>(wait, "Panel1")->geometry(), QRect(8, 8, 329, 49));
      EXPECT_EQ(test::child<BusyAnimation>(wait, "Animate1")->geometry(), QRect(344, 8, 48, 50));
    }
    EXPECT_EQ(count("quelmix::PleaseWaitDialog"), 0) << "read " << read;
  }
}

TEST(PleaseWait, AnimationLoopsOverTwentyFourFrames) {
  BusyAnimation animation;
  EXPECT_EQ(animation.frame(), 0);
  // Starts at frame 0 and steps kFrames - 1 times, which must end on 23; one more step wraps to 0.
  for (int i = 1; i < BusyAnimation::kFrames; ++i) animation.step();
  EXPECT_EQ(animation.frame(), 23);
  animation.step();
  EXPECT_EQ(animation.frame(), 0);
}

}  // namespace
