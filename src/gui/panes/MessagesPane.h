#pragma once
#include <QDateTime>
#include <functional>
#include <vector>

#include "gui/kit/Pane.h"

class QTextEdit;

namespace quelmix {

// One message as it was posted.
struct PostedMessage {
  QDateTime time;
  MessageColour colour;
  QString text;
};

// The status line in the top right corner: one coloured message on black, the latest only.
// Every message of the session is also kept, for the message history window: a specific
// failure line is replaced at once by the general one that follows it.
class MessagesPane : public Pane {
  Q_OBJECT
public:
  explicit MessagesPane(QWidget* owner = nullptr);
  // Shows text in colour, replacing whatever was shown, and keeps it in the history (an empty
  // text only clears the pane).
  void addMessage(MessageColour colour, const QString& text);
  // Keeps text in the history without showing it in the pane.
  void keepMessage(MessageColour colour, const QString& text);
  // The session's messages, oldest first.
  const std::vector<PostedMessage>& history() const { return history_; }
  // When a message is taken as posted; the local time unless a test sets it.
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

signals:
  // A message was added to the history (its index there).
  void messageKept(int index);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void repaintText();

  QTextEdit* text_ = nullptr;  // the latest message
  std::vector<PostedMessage> history_;
};

}  // namespace quelmix
