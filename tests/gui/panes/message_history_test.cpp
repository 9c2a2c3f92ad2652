#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

#include "gui/ChildWidget.h"
#include "support/AppTestSupport.h"
#include "gui/kit/Colours.h"
#include "gui/panes/MessagesPaneHistory.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/MessagesPane.h"
#include "gui/panes/CartridgePane.h"
#include "support/DrawnPixels.h"

using namespace quelmix;

namespace {

class MessageHistory : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window = std::make_unique<MainWindow>();
    window->show();
    QCoreApplication::processEvents();
    options().useSimulator = true;
    // Each message one second after the last, from 09:30:00.
    window->messagesPane->clock = [this] { return QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0)).addSecs(ticks_++); };
  }
  void TearDown() override {
    window.reset();
    AppTest::TearDown();
  }
  // The history window, opened as the user does: Help > Message History...
  QDialog* openHistory() {
    auto* item = window->findChild<QAction*>("MessageHistory1");
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    item->trigger();
    QCoreApplication::processEvents();
    auto* dialog = window->findChild<QDialog*>("frmMessageHistory");
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  static QTextEdit* historyBox(QDialog* dialog) { return dialog->findChild<QTextEdit*>("reditHistory"); }
  // Texts of the history's lines without their times.
  static QStringList texts(QTextEdit* box) {
    QStringList out;
    for (const QString& line : box->toPlainText().split('\n')) out << line.mid(10);
    return out;
  }
  void key(QWidget* to, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(to, &release);
  }
  // Flashes a file that is no ROM through the cartridge pane's button: the operation's own
  // failure line and then the general one.
  void failAFlash() {
    answers.fileAnswers << test::writeFile(QDir(dir.path()).filePath("odd.gb"), QByteArray(40000, 0));
    test::child<QToolButton>(window->cartridgePane, "tbtnRomOpen")->click();
    ASSERT_TRUE(window->cartridgePane->waitIdle(120000));
  }

  QTemporaryDir dir;
  std::unique_ptr<MainWindow> window;
  int ticks_ = 0;
};

TEST_F(MessageHistory, KeepsEveryLineInOrderWithItsTimeAndCopiesThem) {
  test::child<QToolButton>(window->cartridgePane, "tbtnCheckCard")->click();
  ASSERT_TRUE(window->cartridgePane->waitIdle(120000));
  failAFlash();
  // The pane still shows the last line alone.
  EXPECT_EQ(test::child<QTextEdit>(window->messagesPane, "reditMessages")->toPlainText(), "Failed to flash rom.");

  QDialog* dialog = openHistory();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Message History");
  QTextEdit* box = historyBox(dialog);
  ASSERT_NE(box, nullptr);
  const QStringList lines = box->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 6) << box->toPlainText().toStdString();
  // The banner came before the test's clock.
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  Quelmix V2\\.2 - Ready\\.$").match(lines[0]).hasMatch())
      << lines[0].toStdString();
  EXPECT_EQ(lines.mid(1),
            (QStringList{"09:30:00  GBExchanger Found.", "09:30:01  Flash Cart...", "09:30:02  filesize error!",
                         // the reason, kept in the history only
                         "09:30:03  The file has 40000 bytes; the 16Mb chip takes 32 KB to 2048 KB, "
                         "in steps of 32 KB.",
                         "09:30:04  Failed to flash rom."}));

  // Selected and copied with the keyboard, or all of it with Copy: the same plain text.
  QApplication::clipboard()->clear();
  key(box, Qt::Key_A, Qt::ControlModifier);
  key(box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), lines.join('\n'));
  QApplication::clipboard()->clear();
  auto* copy = dialog->findChild<QAbstractButton*>("btnCopy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text(), "&Copy");
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text(), lines.join('\n'));
  EXPECT_EQ(QApplication::clipboard()->text(), historyText(window->messagesPane->history()));

  // The text can be read and selected but not changed.
  key(box, Qt::Key_X, Qt::NoModifier);
  key(box, Qt::Key_Delete, Qt::NoModifier);
  EXPECT_EQ(box->toPlainText(), lines.join('\n'));

  // Lines posted while it is open are added; the menu item brings the same window back.
  window->statusMessage(kMessageProgress, "Reading Directory...");
  window->statusMessage(kMessageProgress, "");  // clears the pane, adds nothing
  EXPECT_EQ(texts(box).mid(6), QStringList{"Reading Directory..."});
  EXPECT_EQ(openHistory(), dialog);
  EXPECT_EQ(window->findChildren<QDialog*>("frmMessageHistory").size(), 1);

  // Closed, it opens again with the whole history.
  dialog->close();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QDialog* again = openHistory();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(historyBox(again)->toPlainText(), lines.join('\n') + "\n09:30:05  Reading Directory...");
}

// Each line is drawn in its message's colour, after its time, readable on the history's
// background whatever the desktop's palette.
TEST_F(MessageHistory, LinesAreDrawnInTheirColoursInALightAndADarkPalette) {
  const QPalette light = QApplication::palette();
  QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x24, 0x24, 0x24));
  dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
  dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
  const struct {
    const char* name;
    QPalette palette;
  } palettes[] = {{"light", light}, {"dark", dark}};
  const struct {
    MessageColour colour;
    const char* text;
  } posts[] = {{kMessageProgress, "Erasing Flash Rom..."},
               {kMessageError, "Failed to erase Flash Rom."},
               {kMessageSuccess, "Erase Flash Rom OK."}};
  for (const auto& post : posts) window->statusMessage(post.colour, post.text);

  for (const auto& p : palettes) {
    SCOPED_TRACE(p.name);
    QApplication::setPalette(p.palette);
    QDialog* dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    QTextEdit* box = historyBox(dialog);
    QCoreApplication::processEvents();
    const QImage drawn = test::drawn(box->viewport());
    const QColor background = test::mostFrequentColour(drawn);
    for (int i = 0; i < 3; ++i) {
      const auto& post = posts[i];
      SCOPED_TRACE(post.text);
      // The history's line 0 is the banner.
      const QTextBlock block = box->document()->findBlockByNumber(i + 1);
      ASSERT_EQ(block.text().mid(10), post.text);
      QTextCursor at(block);
      at.setPosition(block.position() + 10);  // after "HH:mm:ss  "
      const QRect start = box->cursorRect(at);
      const QImage line = drawn.copy(QRect(start.left(), start.top(), drawn.width() - start.left(), start.height()));
      const QColor ink = test::inkOn(line, background);
      const QColor wanted(colourRed(post.colour), colourGreen(post.colour), colourBlue(post.colour));
      EXPECT_GE(contrastRatio(ink, background), 4.5)
          << ink.name().toStdString() << " on " << background.name().toStdString();
      EXPECT_TRUE(test::near(ink, wanted, 60)) << ink.name().toStdString();
      EXPECT_GT(test::pixelsNear(line, wanted, 60), 20);
    }
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QApplication::setPalette(light);
}

}  // namespace
