#include "gui/panes/MultiGamePane.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/common/AppPaths.h"
#include "gui/kit/Colours.h"
#include "gui/kit/Dialogs.h"
#include "core/common/SettingsFile.h"
#include "core/common/SharedOptions.h"
#include "gui/panes/CartridgePane.h"
#include "gui/kit/GameDrop.h"
#include "gui/kit/GameDrag.h"
#include "gui/panes/MultiGameListView.h"
#include "core/multibuild/MultiImage.h"

namespace quelmix {

namespace {
const char* const kListFilter = "Gameboy Game List (*.GLS)|*.GLS|All Files (*.*)|*.*";
}  // namespace

MultiGamePane::MultiGamePane(QWidget* owner) : Pane(owner) {
  setObjectName("TfrmMultiBuild");
  pnlUnderClient->setTitle("GB Exchanger Multi-Rom builder.");
  createWidgets();
  connectWidgets();
}

QToolButton* MultiGamePane::toolButton(const char* name, const QString& hint, int standardIcon) {
  auto* button = new QToolButton(toolBar1);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setIcon(style()->standardIcon(QStyle::StandardPixmap(standardIcon)));
  button->setAutoRaise(true);
  toolBar1->addWidget(button);
  return button;
}

void MultiGamePane::createWidgets() {
  auto* layout = new QVBoxLayout(pnlClient);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolBar1 = new QToolBar(pnlClient);
  toolBar1->setObjectName("ToolBar1");
  toolBar1->setIconSize(QSize(16, 16));
  toolBar1->setMovable(false);
  tbnNew = toolButton("tbnNew", "New", QStyle::SP_FileIcon);
  toolBar1->addSeparator();
  comFlashSize = new QComboBox(toolBar1);
  comFlashSize->setObjectName("comFlashSize");
  comFlashSize->addItems({"4Mb", "16Mb"});
  comFlashSize->setCurrentIndex(-1);
  toolBar1->addWidget(comFlashSize);
  toolBar1->addSeparator();
  tbtnFlash = toolButton("tbtnFlash", "Build And Flash", QStyle::SP_DriveFDIcon);
  tbtnRemove = toolButton("tbtnRemove", "Remove Game From List", QStyle::SP_TrashIcon);
  tbtnBuild = toolButton("tbtnBuild", "Build To File", QStyle::SP_DialogApplyButton);
  toolBar1->addSeparator();
  tbtnOpenGameList = toolButton("tbtnOpenGameList", "Load rom list.", QStyle::SP_DialogOpenButton);
  tbtnSaveList = toolButton("tbtnSaveList", "Save rom list.", QStyle::SP_DialogSaveButton);
  toolBar1->addSeparator();
  lblTotal = new QLabel("Total Size (Incl. menu) ", toolBar1);
  lblTotal->setObjectName("lblTotal");
  lblTotal->setFont(QFont("Arial", 8));
  setTotalStyle(false);
  toolBar1->addWidget(lblTotal);
  layout->addWidget(toolBar1);

  lviewGBExchange = new MultiGameListView(pnlClient);
  lviewGBExchange->setContextMenuPolicy(Qt::CustomContextMenu);
  for (QWidget* view : {static_cast<QWidget*>(lviewGBExchange->reportView()), static_cast<QWidget*>(lviewGBExchange->iconView())})
    view->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(lviewGBExchange, 1);

  progressBar1 = new QProgressBar(pnlClient);
  progressBar1->setObjectName("ProgressBar1");
  progressBar1->setTextVisible(false);
  progressBar1->setMaximumHeight(12);
  layout->addWidget(progressBar1);

  pmenuView = new QMenu(this);
  pmenuView->setObjectName("pmenuView");
  viewGroup_ = new QActionGroup(this);
  viewGroup_->setExclusive(true);
  const auto item = [this](const char* name, const QString& caption) {
    auto* action = pmenuView->addAction(caption);
    action->setObjectName(name);
    action->setCheckable(true);
    viewGroup_->addAction(action);
    return action;
  };
  largeIcons1 = item("LargeIcons1", "&Large Icons");
  smallIcons1 = item("SmallIcons1", "&Small Icons");
  list1 = item("List1", "Li&st");
  details1 = item("Details1", "&Details");
  list1->setChecked(true);  // as the form was designed; LoadSettings checks the stored style
}

void MultiGamePane::connectWidgets() {
  connect(tbnNew, &QToolButton::clicked, this, &MultiGamePane::tbnNewClick);
  connect(comFlashSize, &QComboBox::currentIndexChanged, this, &MultiGamePane::comFlashSizeChange);
  connect(tbtnFlash, &QToolButton::clicked, this, &MultiGamePane::tbtnFlashClick);
  connect(tbtnRemove, &QToolButton::clicked, this, &MultiGamePane::tbtnRemoveClick);
  connect(tbtnBuild, &QToolButton::clicked, this, &MultiGamePane::tbtnBuildClick);
  connect(tbtnOpenGameList, &QToolButton::clicked, this, &MultiGamePane::tbtnOpenGameListClick);
  connect(tbtnSaveList, &QToolButton::clicked, this, &MultiGamePane::tbtnSaveListClick);
  for (QAction* action : {largeIcons1, smallIcons1, list1, details1})
    connect(action, &QAction::triggered, this, [this, action] { details1Click(action); });
  for (QWidget* view : {static_cast<QWidget*>(lviewGBExchange->reportView()), static_cast<QWidget*>(lviewGBExchange->iconView())})
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { pmenuView->popup(view->mapToGlobal(at)); });

  drops_ = new GameDropTarget(this, [this](QObject* sender, QObject* source, const QMimeData* data) {
    pnlClientDragDrop(sender, source, data);
  });
  for (QWidget* w : std::initializer_list<QWidget*>{pnlClient, lviewGBExchange, lviewGBExchange->reportView(), lviewGBExchange->iconView(),
                                                    toolBar1, comFlashSize, tbtnFlash, tbtnRemove, tbtnBuild, progressBar1})
    drops_->accept(w);
}

void MultiGamePane::formShow() {
  {
    const QSignalBlocker quiet(comFlashSize);
    comFlashSize->setCurrentText("16Mb");
  }
  guardedUi(this, [this] { updateTotals(); });
}

void MultiGamePane::pnlClientDragDrop(QObject*, QObject* source, const QMimeData* data) {
  guardedUi(this, [this, source, data] {
    const auto games = gamesFromDrop(source, data);
    if (!games) return;
    lviewGBExchange->setUpdatesEnabled(false);
    for (const DraggedGame& game : *games) {
      if (lviewGBExchange->findCaption(game.caption) >= 0) continue;
      QStringList subItems{game.gameSize, game.path};
      if (!game.fileSize.isEmpty()) subItems << game.fileSize;
      lviewGBExchange->append(MultiEntry{game.caption, game.imageIndex, subItems});
    }
    lviewGBExchange->setUpdatesEnabled(true);
    updateTotals();
  });
}

void MultiGamePane::comFlashSizeChange() {
  guardedUi(this, [this] { updateTotals(); });
}

int MultiGamePane::capacityK() const { return quelmix::capacityK(comFlashSize->currentText()); }

void MultiGamePane::setTotalStyle(bool over) {
  // A label in a tool bar draws with the bar's foreground role, not WindowText.
  setTextColour(lblTotal, over ? kRed : kMaroon);
  QFont font = lblTotal->font();
  font.setBold(over);
  lblTotal->setFont(font);
}

void MultiGamePane::updateTotals() {
  const MultiTotals totals = countTotals(lviewGBExchange->entries(), capacityK());
  lblTotal->setText(totals.text);
  progressBar1->setMaximum(totals.capacityK);
  // A bar takes no position beyond its end; over capacity it shows full.
  progressBar1->setValue(int(std::min<qint64>(totals.totalK, totals.capacityK)));
  setTotalStyle(totals.overCapacity());
}

bool MultiGamePane::hasSelection() {
  if (!lviewGBExchange->selectedRows().isEmpty()) return true;
  infoBox(this, "No games selected");
  return false;
}

bool MultiGamePane::hasGames() {
  if (lviewGBExchange->entryCount() > 0) return true;
  infoBox(this, "No games in list.");
  return false;
}

void MultiGamePane::tbtnRemoveClick() {
  if (!hasSelection()) return;
  for (QList<int> rows = lviewGBExchange->selectedRows(); !rows.isEmpty(); rows = lviewGBExchange->selectedRows())
    lviewGBExchange->removeRow(rows.first());
  guardedUi(this, [this] { updateTotals(); });
}

void MultiGamePane::tbnNewClick() {
  lviewGBExchange->clearEntries();
  guardedUi(this, [this] { updateTotals(); });
}

void MultiGamePane::tbtnSaveListClick() {
  const QString file = runFileDialog(this, {"Save Game List", kListFilter, "GLS", true, true, false});
  if (file.isEmpty()) return;
  guardedUi(this, [this, &file] { saveList(file); });
}

void MultiGamePane::tbtnOpenGameListClick() {
  const QString file = runFileDialog(this, {"Open Game List", kListFilter, "GLS", false, false, false});
  if (file.isEmpty()) return;
  guardedUi(this, [this, &file] { loadList(file); });
}

void MultiGamePane::saveList(const QString& fileName) { writeGameList(fileName, lviewGBExchange->entries()); }

void MultiGamePane::loadList(const QString& fileName) {
  MultiEntries entries;
  const auto show = [this, &entries] {
    lviewGBExchange->clearEntries();
    for (const MultiEntry& e : entries) lviewGBExchange->append(e);
  };
  try {
    readGameList(fileName, entries);
  } catch (...) {
    show();  // what was read stays; the totals are not recounted
    throw;
  }
  show();
  updateTotals();
}

void MultiGamePane::details1Click(QAction* sender) {
  if (sender) sender->setChecked(true);
  int style = MultiGameListView::vsReport;
  if (largeIcons1->isChecked()) style = MultiGameListView::vsIcon;
  else if (smallIcons1->isChecked()) style = MultiGameListView::vsSmallIcon;
  else if (list1->isChecked()) style = MultiGameListView::vsList;
  lviewGBExchange->setViewStyle(style);
}

void MultiGamePane::applyViewStyle(int style) {
  lviewGBExchange->setViewStyle(style);
  QAction* items[] = {largeIcons1, smallIcons1, list1, details1};
  items[style]->setChecked(true);
}

void MultiGamePane::saveSettings(SettingsFile& settings) {
  settings.writeInteger("MULTIBUILD", "VIEWSTYLE", lviewGBExchange->getViewStyle());
}

void MultiGamePane::loadSettings(SettingsFile& settings) {
  int style = settings.readInteger("MULTIBUILD", "VIEWSTYLE", MultiGameListView::vsReport);
  // A number no view style has (a hand-edited setting) falls back to the default, the report.
  if (style < MultiGameListView::vsIcon || style > MultiGameListView::vsReport) style = MultiGameListView::vsReport;
  applyViewStyle(style);
}

void MultiGamePane::tbtnBuildClick() {
  if (!hasGames()) return;
  const QString file =
      runFileDialog(this, {"Build Multi-Rom", "Gameboy Roms (*.GB)|*.GB|All Files (*.*)|*.*", "GB", true, true, false});
  if (file.isEmpty()) return;
  guardedUi(this, [this, &file] { buildImage(file); });
}

void MultiGamePane::tbtnFlashClick() {
  if (!hasGames()) return;
  // While an operation runs the cartridge pane refuses (with its own message) before anything
  // is built.
  if (cartridgePane && cartridgePane->busy()) {
    cartridgePane->run(CartCommands::flashMultiRom(QString()));
    return;
  }
  std::shared_ptr<ScratchFile> image;
  guardedUi(this, [this, &image] {
    std::shared_ptr<ScratchFile> made = newFlashImageFile(AppPaths::dataDir());
    if (buildImage(made->path())) image = std::move(made);
  });
  if (image) flashImage(image);
}

bool MultiGamePane::buildImage(const QString& fileName) {
  const QString gbpack = options().gbPackFileName;
  if (gbpack.isEmpty()) {
    infoBox(this, kGBPackNotSet);
    return false;
  }
  const ImageSlots plan = makeImageSlots(gbpack, lviewGBExchange->entries());
  // No card takes such an image; the user may still want the file of it.
  // A size that is no number is the image build's own error, with the file's name.
  qint64 totalK = 0;
  for (const QString& k : plan.sizesK) totalK += k.toLongLong();
  if (totalK > kLargestChipK &&
      !askYesNo(this, "The image would be " + QString::number(totalK) +
                          " KB, more than the largest flash chip takes (" + QString::number(kLargestChipK) +
                          " KB). Build it anyway?",
                true))
    return false;
  writeImage(fileName, plan.files, plan.sizesK);
  return true;
}

void MultiGamePane::flashImage(const std::shared_ptr<ScratchFile>& image) {
  if (!cartridgePane) return;
  // The builder posts the command's start and closing lines itself. The image is held by the
  // operation and removed as soon as it has ended, however it ended.
  const QPointer<MultiGamePane> self(this);
  cartridgePane->run(
      CartCommands::flashMultiRom(image->path()),
      [self](MsgColour colour, const QString& text) {
        if (self) self->statusMessage(colour, text);
      },
      [image](bool) {});
}

}  // namespace quelmix
