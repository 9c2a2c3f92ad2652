/*
 * Shows a drawn handheld console as a drop target and starts the configured emulator once for each
 * game dropped on it. A drop on the client area or on the picture reaches dropGames(), which turns
 * it into a list of games and hands them to runEmulator() in order. A path that is not a local
 * file is thrown as an error, while a missing emulator setting or a failed start is posted as a
 * status message.
 */
#include "gui/panes/EmulatorPane.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "gui/kit/Dialogs.h"
#include "core/common/QuelmixError.h"
#include "core/common/SharedOptions.h"
#include "core/emulator/EmulatorLaunch.h"
#include "gui/kit/GameDrop.h"
#include "core/common/LocalFiles.h"
#include "gui/kit/GameDrag.h"

namespace quelmix {

namespace {

// The pane's picture: a handheld console, drawn once at its design size and stretched to the
// panel.
QImage consolePicture() {
  QImage image(120, 180, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so without this the area around the body would show
  // garbage.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QPainterPath body;
  body.moveTo(12, 4);
  body.lineTo(108, 4);
  body.quadTo(116, 4, 116, 12);
  body.lineTo(116, 150);
  body.quadTo(116, 176, 90, 176);
  body.lineTo(12, 176);
  body.quadTo(4, 176, 4, 168);
  body.lineTo(4, 12);
  body.quadTo(4, 4, 12, 4);
  p.setPen(QPen(QColor(90, 90, 95), 2));
  p.setBrush(QColor(200, 200, 196));
  p.drawPath(body);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(95, 95, 110));
  p.drawRoundedRect(QRectF(14, 14, 92, 72), 6, 6);
  p.setBrush(QColor(150, 172, 40));
  p.drawRect(QRectF(28, 22, 64, 56));
  p.setBrush(QColor(200, 30, 40));
  p.drawEllipse(QPointF(20, 40), 2, 2);  // power lamp

  p.setBrush(QColor(40, 40, 45));
  p.drawRoundedRect(QRectF(14, 110, 30, 10), 2, 2);  // the cross pad
  p.drawRoundedRect(QRectF(24, 100, 10, 30), 2, 2);

  p.setBrush(QColor(150, 30, 80));
  p.drawEllipse(QPointF(98, 106), 7, 7);  // A
  p.drawEllipse(QPointF(80, 116), 7, 7);  // B

  p.setBrush(QColor(120, 120, 125));
  // The second translate() runs along the turned axes: 20 units at -25 degrees put start about 18
  // right of select and 8 above it. restore() then gives the speaker lines upright coordinates
  // again.
  p.save();
  p.translate(46, 146);
  p.rotate(-25);
  p.drawRoundedRect(QRectF(0, 0, 14, 4), 2, 2);  // select
  p.translate(20, 0);
  p.drawRoundedRect(QRectF(0, 0, 14, 4), 2, 2);  // start
  p.restore();

  p.setPen(QPen(QColor(140, 140, 140), 2, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 5; ++i)
    p.drawLine(QPointF(84 + i * 6, 168 - i * 2), QPointF(92 + i * 6, 150 - i * 2));  // speaker
  return image;
}

class ConsoleImage : public QWidget {
public:
  explicit ConsoleImage(QWidget* parent) : QWidget(parent), picture_(consolePicture()) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Width and height are scaled separately: in a 240 x 180 widget the console is twice as wide
    // but no taller.
    p.drawImage(rect(), picture_);
  }

private:
  QImage picture_;
};

}  // namespace

EmulatorPane::EmulatorPane(QWidget* owner) : EmulatorPaneBase(owner) {
  setObjectName("TfrmEmulator");
  groupFrame->setTitle("Emulator. Drag game to play.");
  auto* layout = new QVBoxLayout(clientArea);
  layout->setContentsMargins(0, 0, 0, 0);
  console_ = new ConsoleImage(clientArea);
  console_->setObjectName("Image1");
  layout->addWidget(console_);

  drops_ =
      new GameDropTarget(this, [this](QObject*, QObject* source, const QMimeData* data) { dropGames(source, data); });
  drops_->accept(clientArea);
  drops_->accept(console_);
}

void EmulatorPane::dropGames(QObject* source, const QMimeData* data) {
  guardedUi(this, [this, source, data] {
    const auto games = gamesFromDrop(source, data);
    if (!games) return;
    // An exception for one game ends the loop, so the games after it are not started; an unset
    // emulator only returns, and its message comes once per game.
    for (const DraggedGame& game : *games) runEmulator(game.path, game.caption);
  });
}

void EmulatorPane::runEmulator(const QString& path, const QString& gameName) {
  if (!isLocalFile(path)) throw QuelmixError(("File: " + path + " not found.").toStdString());
  const SharedOptions& shared = options();
  if (shared.emulatorFileName.isEmpty()) {
    statusMessage(kMessageError, "Emulator EXE not set. Set it in the options menu.");
    return;
  }
  const QStringList args = emulatorArguments(path, shared.emulatorIncludeQuotes);
  statusMessage(kMessageProgress, "Running " + gameName + ".");
  // Static, so the failure callback can still read the text after this function has returned.
  static const QString kCouldNotRun = "Could not run emulator. Check emulator filename in settings menu.";
  const bool started =
      startEmulator(shared.emulatorFileName, args, this, [this] { statusMessage(kMessageError, kCouldNotRun); });
  if (!started) statusMessage(kMessageError, kCouldNotRun);
}

}  // namespace quelmix
