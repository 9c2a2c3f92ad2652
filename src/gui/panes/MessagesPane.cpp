/*
 * Shows one coloured line at a time and keeps a growing list of the lines posted. addMessage
 * clears the box, passes the text to keepMessage and then writes it in the colour's red, green and
 * blue parts, while keepMessage by itself stores and announces a text without touching the box.
 * Nothing here takes entries out of the history, so an index once announced stays valid for the
 * life of the pane.
 */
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
  groupFrame->setTitle("Status");
  setCaptionColour(Qt::red);

  text_ = new QTextEdit(clientArea);
  text_->setObjectName("reditMessages");
  text_->setFont(QFont("Courier New", 8));
  QPalette palette = text_->palette();
  palette.setColor(QPalette::Base, Qt::black);
  // Text without a format of its own would be black on black; addMessage gives its text an
  // explicit foreground.
  palette.setColor(QPalette::Text, Qt::black);
  text_->setPalette(palette);
  // A box that takes no input, yet keeps its colours: a disabled widget would grey the text.
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::NoTextInteraction);
  text_->setFocusPolicy(Qt::NoFocus);
  text_->viewport()->setFocusPolicy(Qt::NoFocus);
  text_->setContextMenuPolicy(Qt::NoContextMenu);
  text_->setAcceptDrops(false);
  text_->setAcceptRichText(false);
  text_->setLineWrapMode(QTextEdit::WidgetWidth);
  text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* layout = new QVBoxLayout(clientArea);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
}

void MessagesPane::addMessage(MessageColour colour, const QString& text) {
  text_->clear();
  if (text.isEmpty()) return;
  keepMessage(colour, text);
  QTextCharFormat format;
  format.setForeground(QColor(colourRed(colour), colourGreen(colour), colourBlue(colour)));
  QTextCursor cursor(text_->document());
  cursor.movePosition(QTextCursor::End);
  // Plain text: a file name with '<' or '&' in it is shown as it is.
  cursor.insertText(text, format);
}

void MessagesPane::keepMessage(MessageColour colour, const QString& text) {
  history_.push_back({clock(), colour, text});
  // Emitted after the push because the history window reads history()[index] inside its slot; the
  // first message has index 0.
  emit messageKept(int(history_.size()) - 1);
}

void MessagesPane::resizeEvent(QResizeEvent* event) {
  Pane::resizeEvent(event);
  repaintText();
}

void MessagesPane::repaintText() { text_->viewport()->update(); }

}  // namespace quelmix
