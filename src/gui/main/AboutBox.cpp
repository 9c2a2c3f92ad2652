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

  panel1 = new QFrame(this);
  panel1->setObjectName("Panel1");
  panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
  panel1->setGeometry(8, 8, 281, 161);

  programIcon = new QLabel(panel1);
  programIcon->setObjectName("ProgramIcon");
  programIcon->setGeometry(8, 8, 65, 57);
  programIcon->setAlignment(Qt::AlignCenter);
  // The picture stretched to the frame, kept square.
  programIcon->setPixmap(quelmix::programIcon().pixmap(57, 57));

  quelmix = new QLabel("Quelmix", panel1);
  quelmix->setObjectName("Quelmix");
  quelmix->setGeometry(88, 16, 180, 16);

  version = new QLabel("Version", panel1);
  version->setObjectName("Version");
  version->setGeometry(88, 40, 180, 16);

  okButton = new QPushButton("OK", this);
  okButton->setObjectName("OKButton");
  okButton->setGeometry(111, 180, 75, 25);
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, &AboutBox::okButtonClick);

  centreOnScreen(*this);
}

void AboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) formShow();
}

void AboutBox::formShow() { version->setText(QUELMIX_VERSION_TEXT); }

void AboutBox::okButtonClick() { accept(); }

}  // namespace quelmix
