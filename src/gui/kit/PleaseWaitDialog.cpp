#include "gui/kit/PleaseWaitDialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtMath>

#include "gui/kit/Colours.h"
#include "gui/kit/Icons.h"
#include "gui/kit/WindowPlacement.h"

namespace quelmix {

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, &BusyAnimation::step);
  timer_->start(60);
}

void BusyAnimation::step() {
  frame_ = (frame_ + 1) % kFrames;
  update();
}

void BusyAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF page(6, 4, 28, 36);
  QPainterPath sheet;  // a page with its corner folded
  sheet.moveTo(page.left(), page.top());
  sheet.lineTo(page.right() - 8, page.top());
  sheet.lineTo(page.right(), page.top() + 8);
  sheet.lineTo(page.right(), page.bottom());
  sheet.lineTo(page.left(), page.bottom());
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1.5));
  for (int line = 0; line < 6; ++line) {
    const double y = page.top() + 12 + line * 4.5;
    p.drawLine(QPointF(page.left() + 4, y), QPointF(page.right() - 4 - (line % 3) * 3, y));
  }
  // The glass goes round the page once every kFrames frames.
  const double angle = 2 * M_PI * frame_ / kFrames;
  const QPointF lens(20 + 9 * std::cos(angle), 22 + 9 * std::sin(angle));
  const double radius = 7;
  p.setPen(QPen(QColor(0x60, 0x40, 0x20), 3.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(lens + QPointF(radius * 0.7, radius * 0.7), lens + QPointF(radius * 1.6, radius * 1.6));
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.8));
  p.setBrush(QColor(0xa8, 0xd8, 0xff, 0x90));
  p.drawEllipse(lens, radius, radius);
}

PleaseWaitDialog::PleaseWaitDialog(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmPleaseWait");
  // Shown while the main window may be closed: it never keeps the program running by itself.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(409, 90);
  setWindowIcon(programIcon());

  message_ = new QLabel("Please Wait - Reading Game List...", this);
  message_->setObjectName("Panel1");
  message_->setGeometry(8, 8, 329, 49);
  message_->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
  message_->setAlignment(Qt::AlignCenter);
  QFont font("Arial");
  font.setPixelSize(20);
  // Where Arial is missing a wider face stands in; shrink it until the line fits the panel.
  const int room = message_->contentsRect().width() - 8;
  while (font.pixelSize() > 12 && QFontMetrics(font).horizontalAdvance(message_->text()) > room)
    font.setPixelSize(font.pixelSize() - 1);
  message_->setFont(font);
  setTextColour(message_, kBlack);

  animation_ = new BusyAnimation(this);
  animation_->setObjectName("Animate1");
  animation_->setGeometry(344, 8, 48, 50);

  centreOnScreen(*this);
  createWidgets();
}

void PleaseWaitDialog::createWidgets() { setWindowTitle(QString("Quelmix ") + QUELMIX_VERSION_TEXT); }

void PleaseWaitDialog::paintEvent(QPaintEvent*) {
  if (painted_) return;
  painted_ = true;
  // The children paint after the window and the picture goes to the screen after them, all
  // in this same pass: the queued call comes once it is there.
  QMetaObject::invokeMethod(
      this,
      [this] {
        drawn_ = true;
        emit drawn();
      },
      Qt::QueuedConnection);
}

std::unique_ptr<PleaseWaitDialog> PleaseWaitDialog::showForRead() {
  auto window = std::make_unique<PleaseWaitDialog>();
  window->show();
  return window;
}

}  // namespace quelmix
