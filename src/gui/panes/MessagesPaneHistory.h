#pragma once
#include <QString>
#include <vector>

class QDialog;
class QWidget;

namespace quelmix {

struct PostedMessage;
class MessagesPane;

// One line of the history as it is shown and copied: "HH:mm:ss  text".
QString historyLine(const PostedMessage& message);
// The whole history as plain text, one line per message.
QString historyText(const std::vector<PostedMessage>& history);

// The window with every message of the session, each in its colour after the time it was
// posted; new messages are added while it is open. The text can be selected and copied, and
// "Copy" puts all of it on the clipboard. A second call brings the open window to the front.
QDialog* showMessageHistory(MessagesPane& messages, QWidget* parent);

}  // namespace quelmix
