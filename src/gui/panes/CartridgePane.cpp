#include "gui/panes/CartridgePane.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "gui/kit/Colours.h"
#include "core/common/AppPaths.h"
#include "core/common/LocalFiles.h"
#include "gui/kit/Dialogs.h"
#include "core/common/SharedOptions.h"
#include "core/cart/KnownDumps.h"
#include "core/cart/CartPorts.h"
#include "core/cart/CartSession.h"
#include "gui/panes/CartridgeIcons.h"
#include "core/cart/PortSetting.h"
#include "core/cart/ProgressText.h"
#include "gui/kit/GameDrop.h"

namespace quelmix {

namespace {
const char* const kRomFilter = "Gameboy Roms (*.GB)|*.GB|All Files (*.*)|*.*";
// Emulators name the same save file .srm.
const char* const kSaveFilter = "Gameboy Saves (*.SAV;*.SRM)|*.SAV;*.SRM|All Files (*.*)|*.*";

FileDialogSpec dialog(const char* title, const char* filter, const char* ext, bool save) {
  FileDialogSpec spec;
  spec.title = title;
  spec.filter = filter;
  spec.defaultExt = ext;
  spec.save = save;
  return spec;
}
const FileDialogSpec SaveDialogRom = dialog("Backup Rom To PC", kRomFilter, "GB", true);
const FileDialogSpec openDialogRom = dialog("Flash Rom From PC", kRomFilter, "GB", false);
const FileDialogSpec openDialogSRAM = dialog("Transfer SRAM from GBExchanger to PC", kSaveFilter, "SAV", false);
const FileDialogSpec saveDialogSRAM = dialog("Transfer SRAM from GBExchanger to PC.", kSaveFilter, "SAV", true);

// An operation at least this long has likely sent the user to another window meanwhile.
constexpr qint64 kAttentionAfterMs = 5000;

QColor fromMessageColour(std::uint32_t c) { return QColor(colourRed(c), colourGreen(c), colourBlue(c)); }

// Before a flash: a file without the Game Boy logo is flashed only when the user says so (the
// box's default is No). Whether to force it; nullopt: not to flash. A file that cannot be read
// here, or of a size no chip takes, is left to the flash, which says why.
std::optional<bool> forceFlash(QWidget* parent, const QString& file) {
  if (!lacksLogoOnly(file)) return false;
  if (!askYesNo(parent, noLogoQuestion(readableName(file)), true)) return std::nullopt;
  return true;
}

// The bar sits inside the pane's frame and margins already; the style's own margin around its
// items would push the "Auto-Size" box, its last item, into the overflow menu at the pane's
// designed width. A change of style sets that margin again, so it is taken off again.
// Squeezed below that width, the bar's overflow menu would leave the box out (a bar outside a
// main window lists no widgets there): the menu offers it as a checkable entry instead.
class PaneToolBar : public QToolBar {
public:
  explicit PaneToolBar(QWidget* parent) : QToolBar(parent) { layout()->setContentsMargins(0, 0, 0, 0); }

protected:
  void changeEvent(QEvent* event) override {
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::StyleChange) layout()->setContentsMargins(0, 0, 0, 0);
  }
  bool event(QEvent* event) override {
    const bool handled = QToolBar::event(event);
    // The layout makes (and drops) the overflow menu as the bar's width changes.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
      if (auto* extension = findChild<QToolButton*>("qt_toolbar_ext_button", Qt::FindDirectChildrenOnly))
        if (QMenu* menu = extension->menu(); menu && menu != hooked_) {
          hooked_ = menu;
          connect(menu, &QMenu::aboutToShow, this, [this, menu] { offerHiddenCheckBoxes(menu); });
        }
    return handled;
  }

private:
  void offerHiddenCheckBoxes(QMenu* menu) {
    qDeleteAll(offered_);
    offered_.clear();
    for (QAction* action : actions()) {
      auto* box = qobject_cast<QCheckBox*>(widgetForAction(action));
      if (!box || !box->isHidden() || !action->isVisible()) continue;
      // Owned by the bar: the layout may delete the menu, and with it what the menu owns.
      auto* entry = new QAction(box->text(), this);
      menu->addAction(entry);
      entry->setCheckable(true);
      entry->setChecked(box->isChecked());
      entry->setEnabled(box->isEnabled());
      connect(entry, &QAction::triggered, box, &QCheckBox::setChecked);
      offered_.push_back(entry);
    }
  }
  QList<QAction*> offered_;
  QPointer<QMenu> hooked_;
};
}  // namespace

CartridgePane::CartridgePane(QWidget* owner) : Pane(owner), session_(std::make_unique<CartSession>()) {
  setObjectName("TfrmExchangerTalk");
  groupFrame->setTitle("GB Exchanger");
  clock = [] {
    return qint64(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  alert = [](QWidget* window) { QApplication::alert(window); };
  createControls();
  connectControls();
  connectSession();
}

CartridgePane::~CartridgePane() = default;

CartSession& CartridgePane::session() { return *session_; }

void CartridgePane::createControls() {
  frameStatus_ = new QWidget(groupFrame);
  frameStatus_->setObjectName("frameStatus");
  frameStatus_->setAutoFillBackground(true);  // hides the frame line behind the labels
  auto* statusRow = new QHBoxLayout(frameStatus_);
  statusRow->setContentsMargins(2, 0, 2, 0);
  statusRow->setSpacing(4);
  auto label = [](QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
  };
  programmerLabel_ = label(frameStatus_, "lblGBExchanger", QString());
  flashSizeCaption_ = label(frameStatus_, "Label1", "Flash Ram:");
  flashSizeLabel_ = label(frameStatus_, "lblFlashRamSize", QString());
  statusRow->addWidget(programmerLabel_);
  statusRow->addWidget(flashSizeCaption_);
  statusRow->addWidget(flashSizeLabel_);

  auto* column = new QVBoxLayout(clientArea);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);

  toolBar_ = new PaneToolBar(clientArea);
  toolBar_->setObjectName("ToolBar1");
  toolBar_->setIconSize(QSize(18, 18));
  auto button = [this](const char* name, const QString& hint, int image) {
    auto* b = new QToolButton(toolBar_);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(cartPaneIcon(image));
    b->setAutoRaise(true);
    toolBar_->addWidget(b);
    return b;
  };
  checkButton_ = button("tbtnCheckCard", "Check GBExchanger Card", 0);
  toolBar_->addSeparator();
  sramCaption_ = label(toolBar_, "Label3", "SRam");
  toolBar_->addWidget(sramCaption_);
  loadSramButton_ = button("tbtnLoadSram", "Copy SRAM From PC to Doctor GB Card.", 1);
  saveSramButton_ = button("tbtnSaveSRAM", "Copy SRAM From Doctor GB Card to PC.", 2);
  bankBox_ = new QComboBox(toolBar_);
  bankBox_->setObjectName("comBank");
  bankBox_->addItem("All");
  bankBox_->addItem("Game size");
  for (int bank = 0; bank < 16; ++bank) bankBox_->addItem(QString::number(bank));
  bankBox_->setMaxVisibleItems(32);
  toolBar_->addWidget(bankBox_);
  toolBar_->addSeparator();
  gameCaption_ = label(toolBar_, "Label4", "Game");
  toolBar_->addWidget(gameCaption_);
  flashButton_ = button("tbtnRomOpen", "Flah Rom From PC", 1);
  backupButton_ = button("tbtnRomSave", "Backup Rom To PC", 2);
  autoSizeBox_ = new QCheckBox("Auto-Size", toolBar_);
  autoSizeBox_->setObjectName("chkUseDetectedSize");
  autoSizeBox_->setChecked(true);
  toolBar_->addWidget(autoSizeBox_);
  column->addWidget(toolBar_);

  progressRow_ = new QWidget(clientArea);
  progressRow_->setObjectName("pnlProgress");
  auto* row = new QHBoxLayout(progressRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  taskLabel_ = label(progressRow_, "pnlTask", QString());
  taskLabel_->setFont(QFont("Arial", 8));
  setTextColour(taskLabel_, kBlack);
  taskLabel_->setFixedWidth(48);
  progressBar_ = new QProgressBar(progressRow_);
  progressBar_->setObjectName("ProgressBar1");
  progressBar_->setRange(0, 1024);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  actionLabel_ = label(progressRow_, "pnlAction", ".");
  QFont bold("Arial", 8);
  bold.setBold(true);
  actionLabel_->setFont(bold);
  setTextColour(actionLabel_, kBlack);
  actionLabel_->setAlignment(Qt::AlignCenter);
  actionLabel_->setFixedWidth(16);
  row->addWidget(taskLabel_);
  row->addWidget(progressBar_, 1);
  row->addWidget(actionLabel_);
  column->addWidget(progressRow_);
  column->addStretch(1);
}

void CartridgePane::connectControls() {
  connect(checkButton_, &QToolButton::clicked, this, [this] { checkCard(); });
  connect(loadSramButton_, &QToolButton::clicked, this, [this] { loadSram(); });
  connect(saveSramButton_, &QToolButton::clicked, this, [this] { saveSram(); });
  connect(flashButton_, &QToolButton::clicked, this, [this] { flashRomFromFile(); });
  connect(backupButton_, &QToolButton::clicked, this, [this] { backupRomToFile(); });

  // A game is taken anywhere on the group box, the tool bar and its controls, the task panel
  // and the progress bar; the two heading labels refuse it.
  for (QWidget* w :
       std::initializer_list<QWidget*>{groupFrame, toolBar_, checkButton_, loadSramButton_, saveSramButton_, bankBox_,
                                       flashButton_, backupButton_, autoSizeBox_, taskLabel_, progressBar_}) {
    w->setAcceptDrops(true);
    w->installEventFilter(this);
  }
}

void CartridgePane::placeFrameStatus() {
  const QFontMetrics metrics(groupFrame->font());
  frameStatus_->adjustSize();
  const int x = metrics.horizontalAdvance(groupFrame->title()) + 24;
  frameStatus_->setGeometry(x, 0, frameStatus_->sizeHint().width(), metrics.height());
  frameStatus_->raise();
}

bool CartridgePane::overHeading(QWidget* watched, const QDropEvent* event) const {
  const QPoint global = watched->mapToGlobal(event->position().toPoint());
  for (const QLabel* heading : {sramCaption_, gameCaption_})
    if (heading->isVisible() && heading->rect().contains(heading->mapFromGlobal(global))) return true;
  return false;
}

bool CartridgePane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == hostPanel()) return Pane::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      // A drag over a heading label reaches its parents here (the labels take no drops); they
      // refuse it on the label's behalf.
      auto* drop = static_cast<QDropEvent*>(event);
      if (overHeading(static_cast<QWidget*>(watched), drop)) {
        drop->ignore();
        return true;
      }
      if (acceptAsCopy(drop) && event->type() == QEvent::Drop) dropGames(dropSource(drop), drop->mimeData());
      return true;
    }
    case QEvent::Resize:
      if (watched == groupFrame) placeFrameStatus();
      break;
    default:
      break;
  }
  return Pane::eventFilter(watched, event);
}

void CartridgePane::paneShown() {
  bankBox_->setCurrentIndex(0);
  placeFrameStatus();
}

// ---- The cartridge ----

void CartridgePane::connectSession() {
  CartSession* cart = session_.get();
  connect(cart, &CartSession::started, this, &CartridgePane::operationStarted);
  connect(cart, &CartSession::messagePosted, this,
          [this](MessageColour colour, const QString& text) { statusMessage(colour, text); });
  connect(cart, &CartSession::detailPosted, this, [this](const QString& text) { statusDetail(kMessageError, text); });
  connect(cart, &CartSession::labelChanged, this, [this](LinkHost::Label label, const QString& caption) {
    QLabel* target = label == LinkHost::Label::GBExchanger    ? programmerLabel_
                     : label == LinkHost::Label::FlashRamSize ? flashSizeLabel_
                                                              : taskLabel_;
    target->setText(caption);
    placeFrameStatus();
  });
  connect(cart, &CartSession::progressRangeChanged, this, [this](int maximum) {
    progressBar_->setMaximum(maximum);
    passStarted_ = clock();
  });
  connect(cart, &CartSession::progressChanged, this, [this](int position) {
    // A second pass over the banks (flash, then verify) has a rate of its own.
    if (position < progressBar_->value()) passStarted_ = clock();
    showProgress(position);
  });
  connect(cart, &CartSession::actionChanged, this, [this](const QString& letter, std::optional<std::uint32_t> colour) {
    actionLabel_->setText(letter);
    if (colour) setTextColour(actionLabel_, fromMessageColour(*colour));
  });
  connect(cart, &CartSession::finished, this, &CartridgePane::operationEnded);
}

bool CartridgePane::busy() const { return session_->busy(); }

bool CartridgePane::changingCard() const { return session_->changingCard(); }

bool CartridgePane::refuseWhenBusy() { return session_->refuseWhenBusy(); }

bool CartridgePane::run(CartCommand command, Poster post, std::function<void(bool)> done) {
  if (refuseWhenBusy()) return false;
  if (post && !command.start.isEmpty()) post(kMessageProgress, std::exchange(command.start, QString()));
  runPost_ = std::move(post);
  runDone_ = std::move(done);
  return session_->run(std::move(command));
}

void CartridgePane::operationStarted(const PortChoice& port) {
  runStarted_ = clock();
  showPortInUse(port);
}

void CartridgePane::operationEnded(const CartRunEnd& end) {
  Poster post = std::exchange(runPost_, {});
  const std::function<void(bool)> done = std::exchange(runDone_, {});
  if (!post) post = [this](MessageColour colour, const QString& text) { statusMessage(colour, text); };
  // The pass is over: the share stays, the time left goes.
  if (progressBar_->isTextVisible())
    progressBar_->setFormat(progressText(progressBar_->value(), progressBar_->maximum(), 0));
  if (clock() - runStarted_ >= kAttentionAfterMs && !window()->isActiveWindow()) alert(window());
  for (const CartLine& line : end.lines) post(line.colour, line.text);
  if (end.error)
    guardedUi(this, [&] { std::rethrow_exception(end.error); });
  else if (!end.aborted && done)
    done(end.ok);
  emit operationFinished();
}

void CartridgePane::showProgress(int position) {
  progressBar_->setFormat(progressText(position, progressBar_->maximum(), clock() - passStarted_));
  progressBar_->setTextVisible(true);
  progressBar_->setValue(position);
}

bool CartridgePane::waitIdle(int timeoutMs) { return session_->waitIdle(timeoutMs); }

sim::SimProgrammer& CartridgePane::simulator() { return session_->simulator(); }

void CartridgePane::showPortInUse(const PortChoice& choice) {
  const bool simulated = choice.kind == PortChoice::Kind::Simulator;
  groupFrame->setTitle(simulated ? "GB Exchanger (simulated)" : "GB Exchanger");
  groupFrame->setToolTip(simulated ? QString::fromStdString(simulatorLine(choice)) : QString());
  placeFrameStatus();
}

QString CartridgePane::lastSnapshot() const { return session_->lastSnapshot(); }

std::optional<std::uint8_t> CartridgePane::chosenBank() const {
  const int index = bankBox_->currentIndex();
  if (index <= kGameSizeEntry) return std::nullopt;
  return std::uint8_t(index - kGameSizeEntry - 1);
}

bool CartridgePane::gameSizeChosen() const { return bankBox_->currentIndex() == kGameSizeEntry; }

// ---- Handlers ----

void CartridgePane::checkCard() { run(CartCommands::checkCard()); }

void CartridgePane::loadSram() { copySramFile(true); }
void CartridgePane::saveSram() { copySramFile(false); }

void CartridgePane::copySramFile(bool load) {
  if (refuseWhenBusy() || bankBox_->currentIndex() < 0) return;
  const QString file = runFileDialog(this, load ? openDialogSRAM : saveDialogSRAM);
  if (file.isEmpty()) return;
  if (gameSizeChosen())
    run(load ? CartCommands::loadGameSram(file) : CartCommands::saveGameSram(file));
  else
    run(load ? CartCommands::loadSram(file, chosenBank()) : CartCommands::saveSram(file, chosenBank()));
}

void CartridgePane::flashRomFromFile() {
  if (refuseWhenBusy()) return;
  const QString file = runFileDialog(this, openDialogRom);
  if (file.isEmpty()) return;
  const std::optional<bool> force = forceFlash(this, file);
  if (!force) return;
  run(CartCommands::flashRom(file, *force), {}, [this, file](bool ok) {
    if (ok) postRomReport(file);
  });
}

void CartridgePane::backupRomToFile() {
  if (refuseWhenBusy()) return;
  const QString file = runFileDialog(this, SaveDialogRom);
  if (file.isEmpty()) return;
  run(CartCommands::backupRom(file, autoSizeBox_->isChecked()), {}, [this, file](bool ok) {
    if (ok) postRomReport(file);
  });
}

void CartridgePane::postRomReport(const QString& file) {
  QByteArray rom;
  QString why;
  // The file's own bytes: a name that is not UTF-8 is opened as the operation opened it.
  if (!readRomFile(file, rom, &why)) {
    statusMessage(kMessageError, "Could not read " + readableName(file) + " for its checksums: " + why);
    return;
  }
  const RomChecks checks = checkRom(rom);
  std::optional<KnownDumps> list;
  if (!options().datFileName.isEmpty()) {
    try {
      list = KnownDumps::load(options().datFileName);
    } catch (const std::exception& e) {
      statusMessage(kMessageError, errorText(e));
    }
  }
  for (const std::string& line : romReportLines(checks, list ? &*list : nullptr))
    statusMessage(kMessageProgress, QString::fromStdString(line));
}

void CartridgePane::eraseFlash() { run(CartCommands::eraseFlashRom()); }

void CartridgePane::eraseSram() {
  if (bankBox_->currentIndex() < 0) return;
  // Erasing "Game size" is not offered: read as "All" it would clear more than the user chose.
  if (gameSizeChosen()) {
    statusMessage(kMessageError, "Erase SRAM works on All or one bank; choose one of them.");
    return;
  }
  run(CartCommands::eraseSram(chosenBank()));
}

void CartridgePane::dropGames(QObject* source, const QMimeData* data) {
  guardedUi(this, [&] {
    const auto games = gamesFromDrop(source, data);
    if (games) flashDroppedGames(*games);
  });
}

void CartridgePane::flashDroppedGames(const std::vector<DraggedGame>& games) {
  if (games.empty()) return;
  const QString file = games.front().path;
  if (refuseWhenBusy()) return;
  const std::optional<bool> force = forceFlash(this, file);
  if (!force) return;
  run(CartCommands::flashDroppedGame(games.front().caption, file, *force), {}, [this, file](bool ok) {
    if (ok) postRomReport(file);
  });
}

}  // namespace quelmix
