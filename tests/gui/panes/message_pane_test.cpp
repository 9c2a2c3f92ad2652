/*
 * Checks the message pane's text box: its black read-only look, one message at a time in that
 * message's colour, text shown literally, long text wrapped and the mouse ignored. The pane is
 * docked in a small bare frame, with no main window behind it. Tests post through addMessage and
 * read the result back from the box found during set-up.
 */
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QMouseEvent>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>

#include "gui/ChildWidget.h"
#include "support/AppTestSupport.h"
#include "gui/panes/MessagesPane.h"

using namespace quelmix;

namespace {

class MessagePane : public ::testing::Test {
protected:
  void SetUp() override {
    host = std::make_unique<QFrame>();
    host->resize(200, 89);
    pane = Pane::createDocked<MessagesPane>(nullptr, host.get());
    box = test::child<QTextEdit>(pane, "reditMessages");
    host->show();
    // Delivers the show and its layout first, so the tests measure the pane as shown in a 200 x 89
    // frame.
    QCoreApplication::processEvents();
  }
  std::unique_ptr<QFrame> host;
  MessagesPane* pane = nullptr;
  QTextEdit* box = nullptr;
};

TEST_F(MessagePane, ReadableBlackBoxThatTakesNoInput) {
  EXPECT_EQ(box->objectName(), "reditMessages");
  EXPECT_TRUE(box->isEnabled()) << "a disabled box would grey the colours";
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(box->textInteractionFlags(), Qt::NoTextInteraction);
  EXPECT_EQ(box->palette().color(QPalette::Base), QColor(Qt::black));
  EXPECT_EQ(box->font().family(), "Courier New");
  EXPECT_EQ(box->font().pointSize(), 8);
  EXPECT_EQ(box->lineWrapMode(), QTextEdit::WidgetWidth);
  EXPECT_EQ(box->parentWidget(), pane->clientArea);
  EXPECT_EQ(box->geometry(), pane->clientArea->rect());
  EXPECT_GT(test::captionPixels(pane->groupFrame, Qt::red), 5) << "caption in red";
  EXPECT_EQ(test::captionPixels(pane->groupFrame, Qt::blue), 0);
  EXPECT_FALSE(pane->groupFrame->title().isEmpty());
  EXPECT_FALSE(pane->groupFrame->title().contains('\n'));
}

TEST_F(MessagePane, EachMessageReplacesTheLastInItsOwnColour) {
  pane->addMessage(kMessageProgress, "Erasing Flash Rom...");
  pane->addMessage(kMessageError, "Failed to erase Flash Rom.");
  EXPECT_EQ(box->toPlainText(), "Failed to erase Flash Rom.");
  // 0x00BBGGRR: the low byte is red.
  EXPECT_EQ(test::firstCharColour(box), QColor(255, 48, 16));
  pane->addMessage(kMessageSuccess, "Erase Flash Rom OK.");
  // In the same byte order this is 0x00FFE0D0: D0 is red 208, E0 green 224, FF blue 255.
  EXPECT_EQ(test::firstCharColour(box), QColor(208, 224, 255));

  // An empty text replaces the last message too, which leaves the box blank.
  pane->addMessage(kMessageProgress, "");
  EXPECT_EQ(box->toPlainText(), "");
}

TEST_F(MessagePane, TextIsShownAsItStands) {
  pane->addMessage(kMessageProgress, "Flashing rom with <b>Tom & Jerry</b>");
  // Read as rich text, the tags would be missing from toPlainText.
  EXPECT_EQ(box->toPlainText(), "Flashing rom with <b>Tom & Jerry</b>");
}

TEST_F(MessagePane, LongTextWrapsInsideTheBox) {
  pane->addMessage(kMessageProgress, "Short.");
  QCoreApplication::processEvents();
  // Measured rather than written down, so the wrap check follows the font's real height.
  const qreal oneLine = box->document()->size().height();
  pane->addMessage(kMessageError, "Could not run emulator. Check emulator filename in settings menu.");
  QCoreApplication::processEvents();
  EXPECT_GT(box->document()->size().height(), 1.5 * oneLine);
  EXPECT_LE(box->document()->size().width(), box->viewport()->width());
}

TEST_F(MessagePane, MouseCanNeitherSelectNorFocusTheText) {
  pane->addMessage(kMessageSuccess, "GBExchanger Found.");
  QWidget* viewport = box->viewport();
  // A QTextEdit gets its mouse events through its viewport. The buttons argument is what is still
  // held after the event, hence NoButton on release.
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
  };
  send(QEvent::MouseButtonPress, QPoint(3, 5), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(120, 5), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(120, 5), Qt::NoButton);
  // In a selectable box the drag from x 3 to 120 would mark text and this double click a word.
  send(QEvent::MouseButtonDblClick, QPoint(20, 5), Qt::LeftButton);
  EXPECT_FALSE(box->textCursor().hasSelection());
  EXPECT_FALSE(box->hasFocus());
  EXPECT_EQ(box->toPlainText(), "GBExchanger Found.");
}

}  // namespace
