#include "gui/panes/MessagesPane.h"

#include <QGroupBox>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quelmix {

MessagesPane::MessagesPane(QWidget* owner) : Pane(owner) {
  setObjectName("TfrmMessages");
  pnlUnderClient->setTitle("Status");
  setCaptionColour(Qt::red);

  reditMessages = new QTextEdit(pnlClient);
  reditMessages->setObjectName("reditMessages");
  reditMessages->setFont(QFont("Courier New", 8));
  QPalette palette = reditMessages->palette();
  palette.setColor(QPalette::Base, Qt::black);
  palette.setColor(QPalette::Text, Qt::black);
  reditMessages->setPalette(palette);
  // A box that takes no input, yet keeps its colours: a disabled widget would grey the text.
  reditMessages->setReadOnly(true);
  reditMessages->setTextInteractionFlags(Qt::NoTextInteraction);
  reditMessages->setFocusPolicy(Qt::NoFocus);
  reditMessages->viewport()->setFocusPolicy(Qt::NoFocus);
  reditMessages->setContextMenuPolicy(Qt::NoContextMenu);
  reditMessages->setAcceptDrops(false);
  reditMessages->setAcceptRichText(false);
  reditMessages->setLineWrapMode(QTextEdit::WidgetWidth);
  reditMessages->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  reditMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  reditMessages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* layout = new QVBoxLayout(pnlClient);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(reditMessages);
}

void MessagesPane::addMessage(MsgColour colour, const QString& text) {
  reditMessages->clear();
  if (text.isEmpty()) return;
  keepMessage(colour, text);
  QTextCharFormat format;
  format.setForeground(QColor(colourRed(colour), colourGreen(colour), colourBlue(colour)));
  QTextCursor cursor(reditMessages->document());
  cursor.movePosition(QTextCursor::End);
  // Plain text: a file name with '<' or '&' in it is shown as it is.
  cursor.insertText(text, format);
}

void MessagesPane::keepMessage(MsgColour colour, const QString& text) {
  history_.push_back({clock(), colour, text});
  emit messageKept(int(history_.size()) - 1);
}

void MessagesPane::resizeEvent(QResizeEvent* event) {
  Pane::resizeEvent(event);
  formResize();
}

void MessagesPane::formResize() { reditMessages->viewport()->update(); }

}  // namespace quelmix
