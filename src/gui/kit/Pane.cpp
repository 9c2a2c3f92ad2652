#include "gui/kit/Pane.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QResizeEvent>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/kit/Colours.h"

namespace quelmix {

namespace {
// The pane's frame, whose caption alone takes the pane's colour: a palette on the group box
// would colour every control inside it, and a style sheet would restyle them all.
class PaneFrame : public QGroupBox {
public:
  using QGroupBox::QGroupBox;
  QColor captionColour = kBlue;

  // What the group box's own smallest size asks for its title, without the contents.
  int captionWidth() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    const QSize text(metrics.horizontalAdvance(title()) + metrics.horizontalAdvance(' '), metrics.height());
    return style()->sizeFromContents(QStyle::CT_GroupBox, &option, text, this).width();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QColor drawn = readableOn(captionColour, palette().color(backgroundRole()));
    option.textColor = drawn;
    option.palette.setColor(QPalette::WindowText, drawn);
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
  }
};

// The host panel remembers which pane its size changes re-fit, like a panel's one resize handler.
constexpr const char* kResizeHandler = "quelmixResizeHandler";

QWidget* spacer(QWidget* parent, const char* name, int w, int h) {
  auto* spacer = new QWidget(parent);
  spacer->setObjectName(name);
  if (w) spacer->setFixedWidth(w);
  if (h) spacer->setFixedHeight(h);
  return spacer;
}

// Top and bottom span the full width, left and right lie between them, the middle fills.
QGridLayout* margins(QWidget* owner, const char* top, const char* left, const char* right, const char* bottom,
                     QWidget* middle) {
  auto* grid = new QGridLayout(owner);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(spacer(owner, top, 0, 4), 0, 0, 1, 3);
  grid->addWidget(spacer(owner, left, 4, 0), 1, 0);
  grid->addWidget(middle, 1, 1);
  grid->addWidget(spacer(owner, right, 4, 0), 1, 2);
  grid->addWidget(spacer(owner, bottom, 0, 4), 2, 0, 1, 3);
  return grid;
}
}  // namespace

Pane::Pane(QWidget* owner) : QWidget(owner) {
  setObjectName("TfrmQuelmPane");
  setFont(QFont("MS Sans Serif", 8));
  groupFrame = new PaneFrame("QuelmPane", this);
  groupFrame->setObjectName("pnlUnderClient");
  groupFrame->setFont(QFont("Arial", 8));
  // A caption longer than the pane is cut off, as on a panel; it must not hold the splitters.
  groupFrame->setMinimumSize(1, 1);
  margins(this, "pnlTopSpacer", "pnlLeftSpacer", "pnlRightSpacer", "pnlBottomSpacer", groupFrame);
  topSpacer = findChild<QWidget*>("pnlTopSpacer", Qt::FindDirectChildrenOnly);
  leftSpacer = findChild<QWidget*>("pnlLeftSpacer", Qt::FindDirectChildrenOnly);
  rightSpacer = findChild<QWidget*>("pnlRightSpacer", Qt::FindDirectChildrenOnly);
  bottomSpacer = findChild<QWidget*>("pnlBottomSpacer", Qt::FindDirectChildrenOnly);

  clientArea = new QWidget(groupFrame);
  clientArea->setObjectName("pnlClient");
  clientArea->setFont(QFont("MS Sans Serif", 8));
  margins(groupFrame, "Panel1", "Panel2", "Panel3", "Panel4", clientArea);
}

void Pane::setCaptionColour(const QColor& colour) {
  static_cast<PaneFrame*>(groupFrame)->captionColour = colour;
  groupFrame->update();
}

QColor Pane::captionColour() const { return static_cast<const PaneFrame*>(groupFrame)->captionColour; }

QSize Pane::toolBarsMinimumSize(bool everyItem) {
  // Lay the pane out top-down at its present size (it may not be shown yet), then measure each
  // bar at its full width from where it sits.
  QList<QToolBar*> bars = findChildren<QToolBar*>();
  bars.removeIf([](QToolBar* bar) { return bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly).isEmpty(); });
  // A squeezed column of rows squeezes its tool bar too, down to its minimum.
  for (QToolBar* bar : bars) bar->setMinimumHeight(bar->sizeHint().height());
  if (layout()) layout()->activate();
  for (QLayout* inner : findChildren<QLayout*>()) inner->activate();
  const QPoint client = clientArea->mapTo(this, QPoint(0, 0));
  const int rightMargin = width() - (client.x() + clientArea->width());
  const int bottomMargin = height() - (client.y() + clientArea->height());
  // Below its layout's smallest height the client's rows overlap, tool bars among them.
  const int clientMinimum = clientArea->layout() && !bars.isEmpty() ? clientArea->layout()->minimumSize().height() : 0;
  QSize needed(0, client.y() + clientMinimum + bottomMargin);
  for (const QToolBar* bar : bars) {
    const QPoint at = bar->mapTo(this, QPoint(0, 0));
    // Items after the last tool button (a label, a check box) may go to the overflow menu; the
    // menu's arrow then takes their place.
    int width = bar->sizeHint().width();
    const QList<QAction*> actions = bar->actions();
    for (qsizetype i = actions.size() - 1; i >= 0 && !everyItem; --i) {
      QWidget* item = bar->widgetForAction(actions[i]);
      if (!item || qobject_cast<QToolButton*>(item)) break;
      width -= item->sizeHint().expandedTo(item->minimumSize()).width();
      if (i == actions.size() - 1)
        width += 2 * bar->style()->pixelMetric(QStyle::PM_ToolBarExtensionExtent, nullptr, bar);
    }
    needed = needed.expandedTo(QSize(at.x() + width + rightMargin, at.y() + bar->sizeHint().height() + bottomMargin));
  }
  return needed;
}

int Pane::captionWidth() const {
  return static_cast<const PaneFrame*>(groupFrame)->captionWidth() + leftSpacer->width() + rightSpacer->width();
}

int heightForRows(const QAbstractItemView& view, int rows) {
  int row = 0;
  int header = 0;
  if (const auto* table = qobject_cast<const QTableView*>(&view)) {
    row = table->verticalHeader()->defaultSectionSize();
    if (!table->horizontalHeader()->isHidden()) header = table->horizontalHeader()->sizeHint().height();
  } else {
    // A row as the view's delegate would size one with a name and an icon.
    const int metric = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    const QSize icon = view.iconSize().isValid() ? view.iconSize() : QSize(metric, metric);
    QPixmap picture(icon);
    picture.fill(Qt::transparent);
    QStandardItemModel sample(1, 1);
    sample.setItem(0, 0, new QStandardItem(QIcon(picture), "Ag"));
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.font = view.font();
    option.fontMetrics = view.fontMetrics();
    option.decorationSize = icon;
    row = view.itemDelegate()->sizeHint(option, sample.index(0, 0)).height();
    if (const auto* tree = qobject_cast<const QTreeView*>(&view); tree && !tree->isHeaderHidden())
      header = tree->header()->sizeHint().height();
  }
  const int sideways =
      view.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : view.horizontalScrollBar()->sizeHint().height();
  return header + rows * row + 2 * view.frameWidth() + sideways;
}

Pane::~Pane() {
  // The panel must never call a freed pane.
  if (host_ && resizeHandlerOf(host_) == this) {
    host_->removeEventFilter(this);
    host_->setProperty(kResizeHandler, QVariant());
  }
}

Pane* Pane::resizeHandlerOf(const QWidget* hostPanel) {
  if (!hostPanel) return nullptr;
  return qobject_cast<Pane*>(hostPanel->property(kResizeHandler).value<QObject*>());
}

void Pane::dock(QWidget* hostPanel) {
  host_ = hostPanel;
  auto* layout = hostPanel->layout();
  if (!layout) {
    layout = new QVBoxLayout(hostPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  setParent(hostPanel);  // a child widget: no border, no title bar
  layout->addWidget(this);
  if (Pane* previous = resizeHandlerOf(hostPanel)) hostPanel->removeEventFilter(previous);
  hostPanel->setProperty(kResizeHandler, QVariant::fromValue<QObject*>(this));
  hostPanel->installEventFilter(this);
  // While the main window is hidden this only marks the pane to appear with it: no show handler.
  show();
}

void Pane::refit() {
  runHideHandler();
  runShowHandler();
}

void Pane::statusMessage(MessageColour colour, const QString& text) {
  if (onStatusMessage) onStatusMessage(colour, text);
}

void Pane::statusDetail(MessageColour colour, const QString& text) {
  if (onStatusDetail) onStatusDetail(colour, text);
}

void Pane::saveSettings(SettingsFile&) {}
void Pane::loadSettings(SettingsFile&) {}

void Pane::runShowHandler() {
  paneShown();
  emit shown();
}

void Pane::runHideHandler() {
  paneHidden();
  emit hidden();
}

// Spontaneous show and hide come from the window system (minimising, restoring): the pane's
// place on screen did not change, so its handlers do not run.
void Pane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) runShowHandler();
}

void Pane::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) runHideHandler();
}

bool Pane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize && resizeHandlerOf(host_) == this) {
    auto* resize = static_cast<QResizeEvent*>(event);
    // Only a real change of size while the window is on screen re-fits the pane.
    if (window()->isVisible() && isVisible() && resize->oldSize().isValid() && resize->oldSize() != resize->size())
      refit();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quelmix
