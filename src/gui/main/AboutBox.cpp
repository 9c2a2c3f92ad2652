/*
 * Lays out a small fixed-size dialog once, in its constructor, from hand-placed child widgets; the
 * version label holds only a placeholder until the show event fills it in.
 */
#include "gui/main/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "gui/kit/Icons.h"
#include "gui/kit/WindowPlacement.h"

namespace quelmix {

AboutBox::AboutBox(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setFont(QFont("MS Sans Serif", 8));
  setFixedSize(298, 213);
  setSizeGripEnabled(false);
  setWindowIcon(quelmix::programIcon());

  frame_ = new QFrame(this);
  frame_->setObjectName("Panel1");
  frame_->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
  frame_->setGeometry(8, 8, 281, 161);

  // A child of the frame, so positions count from the frame's corner: x 8 here is x 16 in the
  // dialog.
  programIcon_ = new QLabel(frame_);
  programIcon_->setObjectName("ProgramIcon");
  programIcon_->setGeometry(8, 8, 65, 57);
  programIcon_->setAlignment(Qt::AlignCenter);
  // The picture stretched to the frame, kept square.
  programIcon_->setPixmap(quelmix::programIcon().pixmap(57, 57));

  productName_ = new QLabel("Quelmix", frame_);
  productName_->setObjectName("Quelmix");
  productName_->setGeometry(88, 16, 180, 16);

  version_ = new QLabel("Version", frame_);
  version_->setObjectName("Version");
  version_->setGeometry(88, 40, 180, 16);

  okButton_ = new QPushButton("OK", this);
  okButton_->setObjectName("OKButton");
  // Centred by hand: (298 - 75) / 2 gives 111, so a new dialog width needs a new x.
  okButton_->setGeometry(111, 180, 75, 25);
  okButton_->setDefault(true);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

  // Uses the window's current size, so it has to follow setFixedSize.
  centreOnScreen(*this);
}

void AboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show, such as a restore after minimising, finds the text already set.
  if (!event->spontaneous()) showVersion();
}

void AboutBox::showVersion() { version_->setText(QUELMIX_VERSION_TEXT); }

}  // namespace quelmix
