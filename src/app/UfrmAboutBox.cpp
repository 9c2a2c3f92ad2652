/*
 * Builds the fixed-size About dialog in its constructor and fills in the version text when it is
 * shown. The OK button closes it through accept().
 */
#include "app/UfrmAboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "app/GuiIcons.h"
#include "app/GuiWindows.h"

namespace quelmix {

TfrmAboutBox::TfrmAboutBox(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setFont(QFont("MS Sans Serif", 8));
  // Set before CentreOnScreen at the end, which works from the window's current size.
  setFixedSize(298, 213);
  setSizeGripEnabled(false);
  // The qualification is needed: inside the class, ProgramIcon names the label member, which hides
  // the function.
  setWindowIcon(quelmix::ProgramIcon());

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
  Panel1->setGeometry(8, 8, 281, 161);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName("ProgramIcon");
  ProgramIcon->setGeometry(8, 8, 65, 57);
  ProgramIcon->setAlignment(Qt::AlignCenter);
  // The picture stretched to the frame, kept square.
  ProgramIcon->setPixmap(quelmix::ProgramIcon().pixmap(57, 57));

  Quelmix = new QLabel("Quelmix", Panel1);
  Quelmix->setObjectName("Quelmix");
  Quelmix->setGeometry(88, 16, 180, 16);

  Version = new QLabel("Version", Panel1);
  Version->setObjectName("Version");
  Version->setGeometry(88, 40, 180, 16);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(111, 180, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &TfrmAboutBox::OKButtonClick);

  CentreOnScreen(*this);
}

void TfrmAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as on restoring a minimised window,
  // and need no new text.
  if (!event->spontaneous()) FormShow();
}

void TfrmAboutBox::FormShow() { Version->setText(QUELMIX_VERSION_TEXT); }

void TfrmAboutBox::OKButtonClick() { accept(); }

}  // namespace quelmix
