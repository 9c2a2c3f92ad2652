/*
 * Runs the multi-game builder: games come in by drag and drop or from a list file, and are built
 * with the GB pack into one image that is saved or flashed. The list widget is the single store of
 * the games; totals, saving and building read it afresh through entries(). Code that changes the
 * list calls updateTotals afterwards, except when loading a list fails. Both build commands meet
 * in buildImage, which reports done, given up or an exception. romFolder, flashOnCartridge and
 * cartridgeBusy are callbacks set from outside, tested before they are called.
 */
#include "gui/panes/MultiGamePane.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFileInfo>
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
#include "gui/kit/GameDrop.h"
#include "gui/kit/GameDrag.h"
#include "gui/panes/MultiGameIcons.h"
#include "gui/panes/MultiGameListView.h"
#include "core/multibuild/MultiImage.h"

namespace quelmix {

namespace {
const char* const kListFilter = "Gameboy Game List (*.GLS)|*.GLS|All Files (*.*)|*.*";
const char* const kRomFilter = "Gameboy Roms (*.GB;*.GBC)|*.GB;*.GBC|All Files (*.*)|*.*";
}  // namespace

MultiGamePane::MultiGamePane(QWidget* owner) : Pane(owner) {
  setObjectName("TfrmMultiBuild");
  groupFrame->setTitle("GB Exchanger Multi-Rom builder.");
  // Widgets come before connections: connectWidgets uses the pointers set here, and the size box
  // can be filled without its change handler running.
  createWidgets();
  connectWidgets();
}

QToolButton* MultiGamePane::toolButton(const char* name, const QString& hint, int standardIcon) {
  return toolButton(name, hint, style()->standardIcon(QStyle::StandardPixmap(standardIcon)));
}

// The button is added to the bar's end, so the order of the calls in createWidgets is the order on
// screen.
QToolButton* MultiGamePane::toolButton(const char* name, const QString& hint, const QIcon& icon) {
  auto* button = new QToolButton(toolBar_);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setIcon(icon);
  button->setAutoRaise(true);
  toolBar_->addWidget(button);
  return button;
}

void MultiGamePane::createWidgets() {
  auto* layout = new QVBoxLayout(clientArea);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolBar_ = new QToolBar(clientArea);
  toolBar_->setObjectName("ToolBar1");
  toolBar_->setIconSize(QSize(16, 16));
  toolBar_->setMovable(false);
  newButton_ = toolButton("tbnNew", "New", QStyle::SP_FileIcon);
  toolBar_->addSeparator();
  flashSize_ = new QComboBox(toolBar_);
  flashSize_->setObjectName("comFlashSize");
  flashSize_->addItems({"4Mb", "16Mb"});
  // No size is chosen until paneShown selects one.
  flashSize_->setCurrentIndex(-1);
  toolBar_->addWidget(flashSize_);
  toolBar_->addSeparator();
  flashButton_ = toolButton("tbtnFlash", "Build And Flash", multiGameIcon(MultiGameIcon::BuildAndFlash));
  removeButton_ = toolButton("tbtnRemove", "Remove Game From List", QStyle::SP_TrashIcon);
  buildButton_ = toolButton("tbtnBuild", "Build To File", multiGameIcon(MultiGameIcon::BuildToFile));
  toolBar_->addSeparator();
  openListButton_ = toolButton("tbtnOpenGameList", "Load rom list.", QStyle::SP_DialogOpenButton);
  saveListButton_ = toolButton("tbtnSaveList", "Save rom list.", multiGameIcon(MultiGameIcon::SaveList));
  toolBar_->addSeparator();
  total_ = new QLabel("Total Size (Incl. menu) ", toolBar_);
  total_->setObjectName("lblTotal");
  total_->setFont(QFont("Arial", 8));
  setTotalStyle(false);
  // Room for the totals of a long list, so that they do not push the bar into its overflow menu
  // as games are added.
  total_->setMinimumWidth(total_->fontMetrics().horizontalAdvance("Menu + 99 roms. 2048K. 2048K left."));
  toolBar_->addWidget(total_);
  layout->addWidget(toolBar_);

  games_ = new MultiGameListView(clientArea);
  games_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The two views cover the list widget and receive the right click themselves, so each needs the
  // policy for its own menu signal.
  for (QWidget* view : {static_cast<QWidget*>(games_->reportView()), static_cast<QWidget*>(games_->iconView())})
    view->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(games_, 1);

  fill_ = new QProgressBar(clientArea);
  fill_->setObjectName("ProgressBar1");
  fill_->setTextVisible(false);
  fill_->setMaximumHeight(12);
  layout->addWidget(fill_);

  viewMenu_ = new QMenu(this);
  viewMenu_->setObjectName("pmenuView");
  viewGroup_ = new QActionGroup(this);
  viewGroup_->setExclusive(true);
  // The style's number travels in the action's data; the triggered handler and showViewStyle both
  // read it from there.
  const auto item = [this](const char* name, const QString& caption, ViewStyle style) {
    auto* action = viewMenu_->addAction(caption);
    action->setObjectName(name);
    action->setCheckable(true);
    action->setData(int(style));
    viewGroup_->addAction(action);
    return action;
  };
  item("LargeIcons1", "&Large Icons", ViewStyle::LargeIcons);
  item("SmallIcons1", "&Small Icons", ViewStyle::SmallIcons);
  // As the form was designed; loadSettings checks the stored style.
  item("List1", "Li&st", ViewStyle::List)->setChecked(true);
  item("Details1", "&Details", ViewStyle::Details);
}

void MultiGamePane::connectWidgets() {
  connect(newButton_, &QToolButton::clicked, this, &MultiGamePane::clearList);
  // The text of this box decides the capacity, so a new choice changes the label, the bar and the
  // over-capacity style without a change to the list.
  connect(flashSize_, &QComboBox::currentIndexChanged, this, [this] { guardedUi(this, [this] { updateTotals(); }); });
  connect(flashButton_, &QToolButton::clicked, this, &MultiGamePane::buildAndFlash);
  connect(removeButton_, &QToolButton::clicked, this, &MultiGamePane::removeSelected);
  connect(buildButton_, &QToolButton::clicked, this, &MultiGamePane::buildToFile);
  connect(openListButton_, &QToolButton::clicked, this, &MultiGamePane::openList);
  connect(saveListButton_, &QToolButton::clicked, this, &MultiGamePane::saveListAs);
  // The group's signal comes when an item is triggered, not when code calls setChecked;
  // showViewStyle therefore sets the view itself.
  connect(viewGroup_, &QActionGroup::triggered, this,
          [this](QAction* item) { games_->setViewStyle(ViewStyle(item->data().toInt())); });
  for (QWidget* view : {static_cast<QWidget*>(games_->reportView()), static_cast<QWidget*>(games_->iconView())})
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { viewMenu_->popup(view->mapToGlobal(at)); });

  drops_ =
      new GameDropTarget(this, [this](QObject*, QObject* source, const QMimeData* data) { dropGames(source, data); });
  for (QWidget* w :
       std::initializer_list<QWidget*>{clientArea, games_, games_->reportView(), games_->iconView(), toolBar_,
                                       flashSize_, flashButton_, removeButton_, buildButton_, fill_})
    drops_->accept(w);
}

void MultiGamePane::paneShown() {
  {
    // Blocked so that the change does not count the totals a first time; the blocker ends with the
    // braces, and the one count below also runs when the text was 16Mb already.
    const QSignalBlocker quiet(flashSize_);
    flashSize_->setCurrentText("16Mb");
  }
  guardedUi(this, [this] { updateTotals(); });
}

void MultiGamePane::dropGames(QObject* source, const QMimeData* data) {
  guardedUi(this, [this, source, data] {
    // An empty result means the drop held no games, and the list stays as it is.
    const auto games = gamesFromDrop(source, data);
    if (!games) return;
    // Painting is held back so that a large drop appears in one step.
    games_->setUpdatesEnabled(false);
    for (const DraggedGame& game : *games) {
      // The caption is the key, whatever its letter case: with "Tetris" listed, a dropped "TETRIS"
      // is skipped. Games appended earlier in this loop are found too, so a drop cannot add the
      // same caption twice.
      if (games_->findCaption(game.caption) >= 0) continue;
      // The order matters: the list shows sub item 0 as Size and sub item 1 as File Name. The file
      // size is an optional third that no column shows.
      QStringList subItems{game.gameSize, game.path};
      if (!game.fileSize.isEmpty()) subItems << game.fileSize;
      games_->append(MultiEntry{game.caption, game.imageIndex, subItems});
    }
    games_->setUpdatesEnabled(true);
    updateTotals();
  });
}

// The namespace is spelled out because the plain name would find this method, which takes no
// argument.
int MultiGamePane::capacityK() const { return quelmix::capacityK(flashSize_->currentText()); }

// Over capacity the label turns bold and red; otherwise it goes back to normal weight and maroon,
// so a shrinking list also clears the warning.
void MultiGamePane::setTotalStyle(bool over) {
  // A label in a tool bar draws with the bar's foreground role, not WindowText.
  setTextColour(total_, over ? kRed : kMaroon);
  QFont font = total_->font();
  font.setBold(over);
  total_->setFont(font);
}

void MultiGamePane::updateTotals() {
  const MultiTotals totals = countTotals(games_->entries(), capacityK());
  total_->setText(totals.text);
  // The maximum goes first, because a progress bar ignores a value beyond its range: with an old
  // maximum of 100, a value of 150 set before the maximum rises to 200 would be lost.
  fill_->setMaximum(totals.capacityK);
  // A bar takes no position beyond its end; over capacity it shows full.
  fill_->setValue(int(std::min<qint64>(totals.totalK, totals.capacityK)));
  setTotalStyle(totals.overCapacity());
}

// Tells the user itself when nothing is selected, so a caller just returns on false; hasGames and
// hasGBPack work the same way.
bool MultiGamePane::hasSelection() {
  if (!games_->selectedRows().isEmpty()) return true;
  infoBox(this, "No games selected");
  return false;
}

bool MultiGamePane::hasGames() {
  if (games_->entryCount() > 0) return true;
  infoBox(this, "No games in list.");
  return false;
}

void MultiGamePane::removeSelected() {
  if (!hasSelection()) return;
  // The rows are read again after each removal because the later ones move up: with 1 and 3
  // selected, removing 1 turns 3 into 2, and the next reading returns 2.
  for (QList<int> rows = games_->selectedRows(); !rows.isEmpty(); rows = games_->selectedRows())
    games_->removeRow(rows.first());
  guardedUi(this, [this] { updateTotals(); });
}

void MultiGamePane::clearList() {
  games_->clearEntries();
  guardedUi(this, [this] { updateTotals(); });
}

// The romFolder callback wins when it is set; otherwise the folder read by loadSettings is used. A
// path that is not an existing folder gives an empty string, so the file dialogs are not pointed
// at it.
QString MultiGamePane::gameFolder() const {
  const QString folder = romFolder ? romFolder() : startRomFolder_;
  return QFileInfo(folder).isDir() ? folder : QString();
}

void MultiGamePane::saveListAs() {
  const QString file =
      runFileDialog(this, {"Save Game List", kListFilter, "GLS", true, true, false, gameFolder(), QString()});
  // An empty name means that no file was chosen, here and in the other dialogs of this pane.
  if (file.isEmpty()) return;
  guardedUi(this, [this, &file] { saveList(file); });
}

void MultiGamePane::openList() {
  const QString file =
      runFileDialog(this, {"Open Game List", kListFilter, "GLS", false, false, false, gameFolder(), QString()});
  if (file.isEmpty()) return;
  guardedUi(this, [this, &file] { loadList(file); });
}

void MultiGamePane::saveList(const QString& fileName) { writeGameList(fileName, games_->entries()); }

void MultiGamePane::loadList(const QString& fileName) {
  // Declared outside the try and filled by reference, so entries read before an exception are
  // still there for the catch block. The old list is replaced either way, and the exception goes
  // on to the guardedUi call in openList.
  MultiEntries entries;
  const auto show = [this, &entries] {
    games_->clearEntries();
    for (const MultiEntry& e : entries) games_->append(e);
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

// Changes the view and ticks the matching menu item; the group is exclusive, so the earlier tick
// goes away by itself.
void MultiGamePane::showViewStyle(ViewStyle style) {
  games_->setViewStyle(style);
  for (QAction* item : viewGroup_->actions())
    if (item->data().toInt() == int(style)) item->setChecked(true);
}

void MultiGamePane::saveSettings(SettingsFile& settings) {
  // Stores the enumerator's number under the key that loadSettings reads back.
  settings.writeInteger("MULTIBUILD", "VIEWSTYLE", int(games_->viewStyle()));
}

void MultiGamePane::loadSettings(SettingsFile& settings) {
  startRomFolder_ = settings.readString("DIRECTORY", "CurrentDir", QString());
  // A number no view style has (a hand-edited setting) falls back to the default, the report.
  showViewStyle(viewStyleFromNumber(settings.readInteger("MULTIBUILD", "VIEWSTYLE", int(ViewStyle::Details)))
                    .value_or(ViewStyle::Details));
}

void MultiGamePane::buildToFile() {
  // The GB pack is checked before the file dialog, so the user does not choose a name for a build
  // that cannot start.
  if (!hasGames() || !hasGBPack()) return;
  const QString file =
      runFileDialog(this, {"Build Multi-Rom", kRomFilter, "GB", true, true, false, gameFolder(), QString()});
  if (file.isEmpty()) return;
  // Keeps three outcomes apart: guardedUi returning false is a failure and posts the error, built
  // posts the success, and a build given up at the size question leaves built false and posts
  // nothing.
  bool built = false;
  if (!guardedUi(this, [this, &file, &built] { built = buildImage(file); }))
    statusMessage(kMessageError, "Failed to build multi-rom image " + file + ".");
  else if (built)
    statusMessage(kMessageSuccess, "Built multi-rom image " + file + ".");
}

bool MultiGamePane::hasGBPack() {
  if (!options().gbPackFileName.isEmpty()) return true;
  infoBox(this, kGBPackNotSet);
  return false;
}

void MultiGamePane::buildAndFlash() {
  if (!hasGames()) return;
  // While an operation runs the cartridge pane refuses (with its own message) before anything
  // is built.
  if (flashOnCartridge && cartridgeBusy && cartridgeBusy()) {
    flashOnCartridge(QString(), {}, {});
    return;
  }
  // Set only when buildImage returns true. After a refusal or an exception it stays null, the
  // scratch file's one reference ends with the lambda, and nothing is flashed.
  std::shared_ptr<ScratchFile> image;
  guardedUi(this, [this, &image] {
    std::shared_ptr<ScratchFile> made = newFlashImageFile(AppPaths::dataDir());
    if (buildImage(made->path())) image = std::move(made);
  });
  if (image) flashImage(image);
}

bool MultiGamePane::buildImage(const QString& fileName) {
  // Repeated here because buildAndFlash does not check the pack itself.
  if (!hasGBPack()) return false;
  const QString gbpack = options().gbPackFileName;
  // Holds the files and their sizes in K as two lists, which go to writeImage together.
  const ImageSlots plan = makeImageSlots(gbpack, games_->entries());
  // No card takes such an image; the user may still want the file of it.
  // A size that is no number is the image build's own error, with the file's name.
  qint64 totalK = 0;
  // Sizes of "32" and "512" add up to 544; a text that is no number adds 0.
  for (const QString& k : plan.sizesK) totalK += k.toLongLong();
  if (totalK > kLargestChipK &&
      !askYesNo(this,
                "The image would be " + QString::number(totalK) + " KB, more than the largest flash chip takes (" +
                    QString::number(kLargestChipK) + " KB). Build it anyway?",
                true))
    return false;
  // Reached when the total fits or the user agreed to the larger image; an exception from here
  // passes through to the caller's guardedUi.
  writeImage(fileName, plan.files, plan.sizesK);
  return true;
}

void MultiGamePane::flashImage(const std::shared_ptr<ScratchFile>& image) {
  if (!flashOnCartridge) return;
  // The builder posts the command's start and closing lines itself. The image is held by the
  // operation and removed as soon as it has ended, however it ended.
  const QPointer<MultiGamePane> self(this);
  // The operation may outlast this pane, so the message callback tests the QPointer, which turns
  // null when the pane is destroyed. The last callback has an empty body and exists for its
  // capture: buildAndFlash drops its own reference on returning, and this copy keeps the file for
  // the operation.
  flashOnCartridge(
      image->path(),
      [self](MessageColour colour, const QString& text) {
        if (self) self->statusMessage(colour, text);
      },
      [image](bool) {});
}

}  // namespace quelmix
