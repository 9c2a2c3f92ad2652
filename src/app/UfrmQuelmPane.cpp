/*
 * Builds the frame the panes share, a titled group box with thin spacers around a client widget,
 * and ties a pane to its host panel. Dock puts the pane in the host's layout and watches the host
 * through an event filter. Show and hide events and host resizes all lead to FormShow and
 * FormHide.
 */
#include "app/UfrmQuelmPane.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace quelmix {

namespace {
// A zero leaves that dimension to the layout: 0 by 4 gives a strip 4 high that stretches sideways.
QWidget* Spacer(QWidget* parent, const char* name, int w, int h) {
  auto* spacer = new QWidget(parent);
  spacer->setObjectName(name);
  if (w) spacer->setFixedWidth(w);
  if (h) spacer->setFixedHeight(h);
  return spacer;
}
}  // namespace

TfrmQuelmPane::TfrmQuelmPane(QWidget* owner) : QWidget(owner) {
  setFont(QFont("MS Sans Serif", 8));
  auto* outer = new QGridLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  pnlTopSpacer = Spacer(this, "pnlTopSpacer", 0, 4);
  pnlBottomSpacer = Spacer(this, "pnlBottomSpacer", 0, 4);
  pnlLeftSpacer = Spacer(this, "pnlLeftSpacer", 4, 0);
  pnlRightSpacer = Spacer(this, "pnlRightSpacer", 4, 0);
  pnlUnderClient = new QGroupBox("QuelmPane", this);
  pnlUnderClient->setObjectName("pnlUnderClient");
  QFont captionFont("Arial", 8);
  pnlUnderClient->setFont(captionFont);
  pnlUnderClient->setStyleSheet("QGroupBox#pnlUnderClient { color: blue; }");
  outer->addWidget(pnlTopSpacer, 0, 0, 1, 3);
  outer->addWidget(pnlLeftSpacer, 1, 0);
  outer->addWidget(pnlUnderClient, 1, 1);
  outer->addWidget(pnlRightSpacer, 1, 2);
  outer->addWidget(pnlBottomSpacer, 2, 0, 1, 3);

  auto* inner = new QVBoxLayout(pnlUnderClient);
  inner->setContentsMargins(4, 4, 4, 4);  // Panel1..Panel4: the inner margins
  inner->setSpacing(0);
  pnlClient = new QWidget(pnlUnderClient);
  pnlClient->setObjectName("pnlClient");
  pnlClient->setFont(QFont("MS Sans Serif", 8));
  inner->addWidget(pnlClient);
}

TfrmQuelmPane::~TfrmQuelmPane() {
  // The panel must never call a freed pane.
  if (host_) host_->removeEventFilter(this);
}

void TfrmQuelmPane::Dock(QWidget* hostPanel) {
  host_ = hostPanel;
  // A widget holds one layout at a time, so one the host already has is reused.
  auto* layout = hostPanel->layout();
  if (!layout) {
    layout = new QVBoxLayout(hostPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  // Reparenting hides a widget, hence the show() at the end.
  setParent(hostPanel);
  layout->addWidget(this);
  hostPanel->installEventFilter(this);
  show();
}

// Runs the hide and show steps without hiding the pane; refitting_ is true only meanwhile, which
// sets this apart from a real hide and show.
void TfrmQuelmPane::Refit() {
  refitting_ = true;
  FormHide();
  FormShow();
  refitting_ = false;
}

void TfrmQuelmPane::StatusMessage(MsgColour colour, const QString& text) {
  if (OnStatusMessage) OnStatusMessage(colour, text);
}

void TfrmQuelmPane::SaveSettings(TRegIniFile&) {}
void TfrmQuelmPane::LoadSettings(TRegIniFile&) {}

void TfrmQuelmPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, such as on restoring a minimised window, and
  // do not run FormShow again.
  if (!event->spontaneous()) FormShow();
}

void TfrmQuelmPane::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

bool TfrmQuelmPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize) {
    auto* resize = static_cast<QResizeEvent*>(event);
    // Only a real change of size while the window is on screen re-fits the pane.
    if (window()->isVisible() && isVisible() && resize->oldSize().isValid() && resize->oldSize() != resize->size())
      Refit();
  }
  // The event is only observed here, so the host still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

}  // namespace quelmix
