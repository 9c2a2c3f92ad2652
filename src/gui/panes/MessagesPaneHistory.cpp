#include "gui/panes/MessagesPaneHistory.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "gui/kit/Colours.h"
#include "gui/panes/MessagesPane.h"

namespace quelmix {

namespace {

const char* const kWindowName = "frmMessageHistory";
// The message colours were chosen for the status pane's black; the history keeps it, so that a
// line looks as it did when it was posted, in a light or a dark desktop theme alike.
const QColor kBackground(Qt::black);
const QColor kTimeColour(160, 160, 160);

// "HH:mm:ss  ", the same width for every line.
QString timePrefix(const PostedMessage& message) { return message.time.toString("HH:mm:ss") + "  "; }

void appendLine(QTextEdit* box, const PostedMessage& message) {
  QScrollBar* bar = box->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  QTextCursor cursor(box->document());
  cursor.movePosition(QTextCursor::End);
  if (!box->document()->isEmpty()) cursor.insertBlock();
  // A long line (a hash line, a path) wraps under its text, not under the time.
  const qreal timeWidth = QFontMetricsF(box->font()).horizontalAdvance(timePrefix(message));
  QTextBlockFormat hanging;
  hanging.setLeftMargin(timeWidth);
  hanging.setTextIndent(-timeWidth);
  cursor.setBlockFormat(hanging);
  QTextCharFormat time;
  time.setForeground(readableOn(kTimeColour, kBackground));
  cursor.insertText(timePrefix(message), time);
  QTextCharFormat text;
  const QColor colour(colourRed(message.colour), colourGreen(message.colour), colourBlue(message.colour));
  text.setForeground(readableOn(colour, kBackground));
  cursor.insertText(message.text, text);  // plain text, as the pane shows it
  // Follows new lines unless the user has scrolled back to read.
  if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace

QString historyLine(const PostedMessage& message) { return timePrefix(message) + message.text; }

QString historyText(const std::vector<PostedMessage>& history) {
  QStringList lines;
  for (const PostedMessage& message : history) lines << historyLine(message);
  return lines.join('\n');
}

QDialog* showMessageHistory(MessagesPane& messages, QWidget* parent) {
  if (auto* open = parent->findChild<QDialog*>(kWindowName)) {
    open->raise();
    open->activateWindow();
    return open;
  }
  auto* window = new QDialog(parent);
  window->setObjectName(kWindowName);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle("Message History");

  auto* box = new QTextEdit(window);
  box->setObjectName("reditHistory");
  box->setReadOnly(true);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setAcceptRichText(false);
  box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  box->setLineWrapMode(QTextEdit::WidgetWidth);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, kBackground);
  palette.setColor(QPalette::Text, readableOn(kTimeColour, kBackground));
  box->setPalette(palette);
  for (const PostedMessage& message : messages.history()) appendLine(box, message);
  QObject::connect(&messages, &MessagesPane::messageKept, box,
                   [box, &messages](int index) { appendLine(box, messages.history()[std::size_t(index)]); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
  QPushButton* copy = buttons->addButton("&Copy", QDialogButtonBox::ActionRole);
  copy->setObjectName("btnCopy");
  copy->setAutoDefault(false);
  QObject::connect(copy, &QPushButton::clicked, window, [source = QPointer<MessagesPane>(&messages)] {
    if (source) QGuiApplication::clipboard()->setText(historyText(source->history()));
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);

  auto* layout = new QVBoxLayout(window);
  layout->addWidget(box);
  layout->addWidget(buttons);
  window->resize(720, 380);
  window->show();
  box->setFocus();
  box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
  return window;
}

}  // namespace quelmix
