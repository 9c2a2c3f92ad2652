/*
 * Turns button clicks, dropped games and commands from other callers into commands for one card
 * session, and shows what that session reports back. A handler asks for a file where it needs one
 * and calls start(), which keeps the run's message sink, callback and report file until the
 * session signals the end. Meanwhile the session's signals move the labels and the progress bar.
 * operationEnded then posts the lines with the verdict last, calls the callback and emits
 * operationFinished. There is one set of these run fields, so start() refuses while an operation
 * is under way.
 */
#include "gui/panes/CartridgePane.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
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
#include "core/cart/CartHeader.h"
#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/common/SettingsFile.h"
#include "core/cart/CartPorts.h"
#include "core/cart/CartSession.h"
#include "gui/panes/CartridgeIcons.h"
#include "core/cart/PortSetting.h"
#include "core/cart/ProgressText.h"
#include "gui/kit/GameDrop.h"

namespace quelmix {

namespace {
const char* const kRomFilter = "Gameboy Roms (*.GB;*.GBC)|*.GB;*.GBC|All Files (*.*)|*.*";
// Emulators name the same save file .srm.
const char* const kSaveFilter = "Gameboy Saves (*.SAV;*.SRM)|*.SAV;*.SRM|All Files (*.*)|*.*";

// The save flag also decides the overwrite question, so the two dialogs that open an existing file
// do not ask it.
FileDialogSpec dialog(const char* title, const char* filter, const char* ext, bool save) {
  FileDialogSpec asked;
  asked.title = title;
  asked.filter = filter;
  asked.defaultExt = ext;
  asked.save = save;
  asked.confirmOverwrite = save;  // a backup or save over an old one is asked for, as the command line asks
  return asked;
}
// The four specs stay as they are built here: askFile takes its spec by value and fills in folder
// and name on that copy.
const FileDialogSpec SaveDialogRom = dialog("Backup Rom To PC", kRomFilter, "GB", true);
const FileDialogSpec openDialogRom = dialog("Flash Rom From PC", kRomFilter, "GB", false);
const FileDialogSpec openDialogSRAM = dialog("Transfer SRAM from GBExchanger to PC", kSaveFilter, "SAV", false);
const FileDialogSpec saveDialogSRAM = dialog("Transfer SRAM from GBExchanger to PC.", kSaveFilter, "SAV", true);

// The game title as a file name: what no file name may hold becomes '_'.
QString titleAsFileName(const QString& title) {
  // Characters are replaced one for one, so " A:B/C " becomes "A_B_C"; spaces inside the title
  // stay. A title of blanks alone ends up empty, which suggestedName takes as no suggestion.
  QString name = title.trimmed();
  for (QChar& c : name)
    if (!c.isPrint() || QStringLiteral("/\\:*?\"<>|").contains(c)) c = '_';
  return name;
}

// An operation at least this long has likely sent the user to another window meanwhile.
constexpr qint64 kAttentionAfterMs = 5000;

QColor fromMessageColour(std::uint32_t c) { return QColor(colourRed(c), colourGreen(c), colourBlue(c)); }

// Before a flash: a file without the Game Boy logo is flashed only when the user says so (the
// box's default is No). Whether to force it; nullopt: not to flash. A file that cannot be read
// here, or of a size no chip takes, is left to the flash, which says why.
std::optional<bool> forceFlash(QWidget* parent, const QString& file) {
  // The result has three states: false flashes without forcing, true forces after the user's yes,
  // and nullopt means the user declined.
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
    // The base class goes first, because its own handling of the style change sets the margins;
    // clearing them before that call would be undone.
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::StyleChange) layout()->setContentsMargins(0, 0, 0, 0);
  }
  bool event(QEvent* event) override {
    const bool handled = QToolBar::event(event);
    // The layout makes (and drops) the overflow menu as the bar's width changes.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
      if (auto* extension = findChild<QToolButton*>("qt_toolbar_ext_button", Qt::FindDirectChildrenOnly))
        if (QMenu* menu = extension->menu(); menu && menu != hooked_) {
          // Remembering the menu keeps later resizes from connecting it again, which would rebuild
          // the entries several times at each opening.
          hooked_ = menu;
          connect(menu, &QMenu::aboutToShow, this, [this, menu] { offerHiddenCheckBoxes(menu); });
        }
    return handled;
  }

private:
  void offerHiddenCheckBoxes(QMenu* menu) {
    // Deleting an action also takes it out of the menu that shows it, so the entries of the last
    // opening go before new ones are made. Without this each opening would add another
    // "Auto-Size".
    qDeleteAll(offered_);
    offered_.clear();
    for (QAction* action : actions()) {
      auto* box = qobject_cast<QCheckBox*>(widgetForAction(action));
      // isHidden() holds for a box that was itself hidden, as the layout does when room runs out,
      // and not for one that is merely off screen with its window. An action hidden on purpose
      // gets no entry.
      if (!box || !box->isHidden() || !action->isVisible()) continue;
      // Owned by the bar: the layout may delete the menu, and with it what the menu owns.
      auto* entry = new QAction(box->text(), this);
      menu->addAction(entry);
      entry->setCheckable(true);
      entry->setChecked(box->isChecked());
      entry->setEnabled(box->isEnabled());
      // triggered carries the entry's new state, so a click in the menu sets the real box, which
      // stays the one place the choice is read from.
      connect(entry, &QAction::triggered, box, &QCheckBox::setChecked);
      offered_.push_back(entry);
    }
  }
  QList<QAction*> offered_;
  // A QPointer turns null when the layout deletes the menu, so a new menu is hooked even if it
  // lands at the same address.
  QPointer<QMenu> hooked_;
};
}  // namespace

// The order matters: the controls must exist before they are connected, and showPortChoice places
// frameStatus_, which createControls makes.
CartridgePane::CartridgePane(QWidget* owner) : Pane(owner), session_(std::make_unique<CartSession>()) {
  setObjectName("TfrmExchangerTalk");
  groupFrame->setTitle("GB Exchanger");
  // The steady clock does not jump when the system time is set. Its starting point means nothing,
  // so only differences between two readings are used, for the time left and for the alert after a
  // long run.
  clock = [] {
    return qint64(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  alert = [](QWidget* window) { QApplication::alert(window); };
  createControls();
  connectControls();
  connectSession();
  showPortChoice();
}

// Defined where CartSession.h is included, since destroying the owned session needs the complete
// type.
CartridgePane::~CartridgePane() = default;

CartSession& CartridgePane::session() { return *session_; }

void CartridgePane::createControls() {
  // Belongs to no layout, as it sits on the group box's title line; placeFrameStatus has to
  // position it by hand.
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
  // The order of the entries is what chosenBank and gameSizeChosen rely on: "All" at index 0,
  // "Game size" at 1, then banks 0 to 15 at 2 to 17. An entry added before the banks would shift
  // every bank number.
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
  // The text stays off until showProgress first turns it on; operationEnded takes its visibility
  // as the sign that there is a share to leave standing.
  progressBar_->setTextVisible(false);
  actionLabel_ = label(progressRow_, "pnlAction", ".");
  QFont bold("Arial", 8);
  bold.setBold(true);
  actionLabel_->setFont(bold);
  setTextColour(actionLabel_, kBlack);
  actionLabel_->setAlignment(Qt::AlignCenter);
  // Fixed widths on both labels keep the bar, which takes the rest of the row, from changing size
  // whenever a task name or letter changes.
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
    // Both calls are needed: a widget receives drags only if it accepts drops, and the filter
    // passes them to eventFilter before the widget handles them. The filter on groupFrame also
    // reports its resizes.
    w->setAcceptDrops(true);
    w->installEventFilter(this);
  }
}

// Puts the status labels on the title line, 24 pixels past the end of the title text: a title 90
// pixels wide puts them at x = 114. The place depends on the title and on the label texts, so
// whatever changes either must call this again.
void CartridgePane::placeFrameStatus() {
  const QFontMetrics metrics(groupFrame->font());
  frameStatus_->adjustSize();
  const int x = metrics.horizontalAdvance(groupFrame->title()) + 24;
  frameStatus_->setGeometry(x, 0, frameStatus_->sizeHint().width(), metrics.height());
  frameStatus_->raise();
}

bool CartridgePane::overHeading(QWidget* watched, const QDropEvent* event) const {
  // The event's position is relative to the watched widget, so it goes through screen coordinates
  // to be compared with each label's own rectangle. The visibility test keeps a label moved out of
  // a narrow tool bar from refusing drops at its old place.
  const QPoint global = watched->mapToGlobal(event->position().toPoint());
  for (const QLabel* heading : {sramCaption_, gameCaption_})
    if (heading->isVisible() && heading->rect().contains(heading->mapFromGlobal(global))) return true;
  return false;
}

bool CartridgePane::eventFilter(QObject* watched, QEvent* event) {
  // The host panel's events are the base class's business, drags included, so none of the handling
  // below applies to them.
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
      // Enter and move events are accepted as well, since Qt delivers a drop only after an
      // accepted drag, but the games are read on the drop alone. Returning true keeps the watched
      // control from handling the drag itself.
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
  // Goes back to "All", so a bank picked before does not silently apply to the next transfer after
  // the pane is shown.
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
    // A new caption changes the width the status labels need, so they are measured and placed
    // afresh.
    placeFrameStatus();
  });
  connect(cart, &CartSession::progressRangeChanged, this, [this](int maximum) {
    progressBar_->setMaximum(maximum);
    passStarted_ = clock();
  });
  connect(cart, &CartSession::progressChanged, this, [this](int position) {
    // A second pass over the banks (flash, then verify) has a rate of its own.
    if (position < progressBar_->value()) passStarted_ = clock();
    // Must follow the comparison above, because it overwrites the bar value being compared. With
    // the bar at 1024, a position of 0 restarts the pass clock, and the time left is then reckoned
    // from the new pass alone.
    showProgress(position);
  });
  connect(cart, &CartSession::actionChanged, this, [this](const QString& letter, std::optional<std::uint32_t> colour) {
    actionLabel_->setText(letter);
    // Without a colour the letter keeps the one it had.
    if (colour) setTextColour(actionLabel_, fromMessageColour(*colour));
  });
  connect(cart, &CartSession::finished, this, &CartridgePane::operationEnded);
}

bool CartridgePane::busy() const { return session_->busy(); }

bool CartridgePane::changingCard() const { return session_->changingCard(); }

bool CartridgePane::refuseWhenBusy() { return session_->refuseWhenBusy(); }

bool CartridgePane::run(CartCommand command, Poster post, std::function<void(bool)> done) {
  // Read before the command is moved away. A command that changes the card makes start() forget
  // the remembered game title.
  const bool gameStays = !command.changesCard;
  return start(std::move(command), std::move(post), std::move(done), QString(), gameStays);
}

bool CartridgePane::start(CartCommand command, Poster post, std::function<void(bool)> done, const QString& reportFile,
                          bool gameStays) {
  // Comes before any field is touched: while an operation runs, the run fields and the title
  // belong to it.
  if (refuseWhenBusy()) return false;
  if (!gameStays) cardTitle_.clear();
  // A caller's own sink gets the opening line at once, and the line is taken out of the command,
  // so the session receives it empty. With no sink it stays in the command.
  if (post && !command.start.isEmpty()) post(kMessageProgress, std::exchange(command.start, QString()));
  // Filled before the session runs, because operationEnded reads these fields when it reports the
  // end.
  runPost_ = std::move(post);
  runDone_ = std::move(done);
  runReportFile_ = reportFile;
  return session_->run(std::move(command));
}

void CartridgePane::operationStarted(const PortChoice& port) {
  runStarted_ = clock();
  showPortInUse(port);
}

void CartridgePane::operationEnded(const CartRunEnd& end) {
  // Both are moved out before anything is called, since the callback may start another run, which
  // fills the same fields again.
  Poster post = std::exchange(runPost_, {});
  const std::function<void(bool)> done = std::exchange(runDone_, {});
  if (!post) post = [this](MessageColour colour, const QString& text) { statusMessage(colour, text); };
  // The pass is over: the share stays, the time left goes.
  if (progressBar_->isTextVisible())
    progressBar_->setFormat(progressText(progressBar_->value(), progressBar_->maximum(), 0));
  // Both conditions must hold: a run of 4999 ms raises no alert, and neither does a longer one
  // that ends while the window is active. Failed and aborted runs count too.
  if (clock() - runStarted_ >= kAttentionAfterMs && !window()->isActiveWindow()) alert(window());
  // The closing line (the verdict) is the last one shown: the lines about the run, and a flash's
  // or backup's checksums, come before it.
  std::vector<CartLine> lines;
  std::vector<CartLine> reports;
  for (const CartLine& line : end.lines) (line.report ? reports : lines).push_back(line);
  std::optional<CartLine> verdict;
  // Lines A, B, V with a report line R come out as A, B, R, then the file's checksums, then V.
  // After an error or an abort no line is held back as verdict, and all are posted in the loops
  // below.
  if (!end.error && !end.aborted && !lines.empty()) {
    verdict = lines.back();
    lines.pop_back();
  }
  for (const CartLine& line : lines) post(line.colour, line.text);
  for (const CartLine& line : reports) post(line.colour, line.text);
  // Emptied even when the run failed, and before the callback gets a chance to start a run with a
  // report file of its own.
  const QString reportFile = std::exchange(runReportFile_, QString());
  if (end.ok && !end.error && !end.aborted && !reportFile.isEmpty()) postRomReport(reportFile, post);
  if (verdict) post(verdict->colour, verdict->text);
  // The callback hears of runs that reached their own end, with ok true or false, but not of an
  // error or an abort. Code that must learn of each end has to listen to operationFinished.
  if (end.error)
    guardedUi(this, [&] { std::rethrow_exception(end.error); });
  else if (!end.aborted && done)
    done(end.ok);
  emit operationFinished();
}

void CartridgePane::showProgress(int position) {
  // Timed from the start of the current pass rather than of the run, so a slow flash does not
  // distort the estimate for the verify after it.
  progressBar_->setFormat(progressText(position, progressBar_->maximum(), clock() - passStarted_));
  progressBar_->setTextVisible(true);
  progressBar_->setValue(position);
}

bool CartridgePane::waitIdle(int timeoutMs) { return session_->waitIdle(timeoutMs); }

sim::SimProgrammer& CartridgePane::simulator() { return session_->simulator(); }

void CartridgePane::showPortChoice() { showPortInUse(chosenPort(options())); }

void CartridgePane::showPortInUse(const PortChoice& choice) {
  const bool simulated = choice.kind == PortChoice::Kind::Simulator;
  groupFrame->setTitle(simulated ? "GB Exchanger (simulated)" : "GB Exchanger");
  groupFrame->setToolTip(simulated ? QString::fromStdString(simulatorLine(choice)) : QString());
  // The simulated title is longer, so the labels beside it have to move.
  placeFrameStatus();
}

QString CartridgePane::lastSnapshot() const { return session_->lastSnapshot(); }

std::optional<std::uint8_t> CartridgePane::chosenBank() const {
  const int index = bankBox_->currentIndex();
  // nullopt covers "All" and "Game size" alike, so callers ask gameSizeChosen first. Past those,
  // index 5 gives bank 3 (5 - 1 - 1). An index of -1, nothing selected, would also pass for "All",
  // which is why the handlers rule it out beforehand.
  if (index <= kGameSizeEntry) return std::nullopt;
  return std::uint8_t(index - kGameSizeEntry - 1);
}

bool CartridgePane::gameSizeChosen() const { return bankBox_->currentIndex() == kGameSizeEntry; }

// ---- Handlers ----

void CartridgePane::checkCard() { run(CartCommands::checkCard()); }

void CartridgePane::loadSram() { copySramFile(true); }
void CartridgePane::saveSram() { copySramFile(false); }

QString CartridgePane::gameFolder() const {
  // The callback, when set, wins over the folder from the settings. A folder that does not exist
  // gives an empty string.
  const QString folder = romFolder ? romFolder() : startRomFolder_;
  return QFileInfo(folder).isDir() ? folder : QString();
}

// A missing save folder is passed over for this one question; saveFolder_ keeps it, so it is used
// again once it is back.
QString CartridgePane::saveFolder() const { return QFileInfo(saveFolder_).isDir() ? saveFolder_ : gameFolder(); }

QString CartridgePane::suggestedName(const char* extension) const {
  const QString name = titleAsFileName(cardTitle_);
  // "TETRIS" with "gb" gives "TETRIS.gb"; with no title known the name stays empty instead of
  // becoming a bare ".gb".
  return name.isEmpty() ? QString() : name + "." + extension;
}

QString CartridgePane::askFile(FileDialogSpec asked, const QString& folder, const QString& name, bool keepFolder) {
  asked.folder = folder;
  asked.name = name;
  const QString file = runFileDialog(this, asked);
  // A cancelled dialog leaves the save folder alone. Flashing passes keepFolder as false, so
  // picking a ROM does not move the folder offered for saves and backups.
  if (!file.isEmpty() && keepFolder) saveFolder_ = QFileInfo(file).absolutePath();
  return file;
}

void CartridgePane::saveSettings(SettingsFile& settings) {
  if (!saveFolder_.isEmpty()) settings.writeString("SETTINGS", "SaveDir", saveFolder_);
}

void CartridgePane::loadSettings(SettingsFile& settings) {
  // The window's port options are loaded by now.
  showPortChoice();
  startRomFolder_ = settings.readString("DIRECTORY", "CurrentDir", QString());
  saveFolder_ = settings.readString("SETTINGS", "SaveDir", QString());
}

void CartridgePane::copySramFile(bool load) {
  // Asked before the dialog, so the user does not choose a file for nothing; start() asks again,
  // as an operation may have begun while the dialog was open.
  if (refuseWhenBusy() || bankBox_->currentIndex() < 0) return;
  const QString file =
      askFile(load ? openDialogSRAM : saveDialogSRAM, saveFolder(), load ? QString() : suggestedName("sav"), true);
  if (file.isEmpty()) return;
  if (gameSizeChosen())
    start(load ? CartCommands::loadGameSram(file) : CartCommands::saveGameSram(file), {}, {}, QString(), true);
  else
    start(load ? CartCommands::loadSram(file, chosenBank()) : CartCommands::saveSram(file, chosenBank()), {}, {},
          QString(), true);
}

void CartridgePane::flashRomFromFile() {
  if (refuseWhenBusy()) return;
  const QString file = askFile(openDialogRom, gameFolder(), QString(), false);
  if (file.isEmpty()) return;
  const std::optional<bool> force = forceFlash(this, file);
  // Tests whether there is an answer, not what it is: an optional holding false goes on to an
  // unforced flash.
  if (!force) return;
  // The title is dropped at the start and taken again from this file by postRomReport after a
  // successful flash. If the flash fails, no old title is suggested for a card whose contents are
  // uncertain.
  start(CartCommands::flashRom(file, *force), {}, {}, file, false);
}

void CartridgePane::backupRomToFile() {
  if (refuseWhenBusy()) return;
  const QString file = askFile(SaveDialogRom, saveFolder(), suggestedName("gb"), true);
  if (file.isEmpty()) return;
  // The file just written is also the report file: after a successful backup it is read back for
  // its checksums, and its header supplies the title suggested for later saves.
  start(CartCommands::backupRom(file, autoSizeBox_->isChecked()), {}, {}, file, true);
}

void CartridgePane::postRomReport(const QString& file, const Poster& post) {
  // A file that cannot be read, or one too short to hold a whole header, leaves the remembered
  // title as it was.
  QByteArray rom;
  QString why;
  // The file's own bytes: a name that is not UTF-8 is opened as the operation opened it.
  if (!readRomFile(file, rom, &why)) {
    post(kMessageError, "Could not read " + readableName(file) + " for its checksums: " + why);
    return;
  }
  // The card now holds this game.
  if (rom.size() >= kHeaderStart + kHeaderAreaSize) cardTitle_ = describeRom(rom).title;
  const RomChecks checks = checkRom(rom);
  std::optional<KnownDumps> list;
  if (!options().datFileName.isEmpty()) {
    // A list that fails to load costs one error line and not the report: list stays empty, and the
    // checksum lines are made without it, just as when no list is set. Caught here, the exception
    // cannot keep operationEnded from posting the verdict.
    try {
      list = KnownDumps::load(options().datFileName);
    } catch (const std::exception& e) {
      post(kMessageError, errorText(e));
    }
  }
  for (const std::string& line : romReportLines(checks, list ? &*list : nullptr))
    post(kMessageProgress, QString::fromStdString(line));
}

void CartridgePane::eraseFlash() { run(CartCommands::eraseFlashRom()); }

void CartridgePane::eraseSram() {
  if (bankBox_->currentIndex() < 0) return;
  // Erasing "Game size" is not offered: read as "All" it would clear more than the user chose.
  if (gameSizeChosen()) {
    statusMessage(kMessageError, "Erase SRAM works on All or one bank; choose one of them.");
    return;
  }
  // With "Game size" ruled out above, nullopt can only mean "All" here. No dialog comes first, so
  // the busy check in start() is enough.
  start(CartCommands::eraseSram(chosenBank()), {}, {}, QString(), true);
}

void CartridgePane::dropGames(QObject* source, const QMimeData* data) {
  // Covers both reading the dropped data and starting the flash, so an exception from either does
  // not escape into Qt's event handling.
  guardedUi(this, [&] {
    const auto games = gamesFromDrop(source, data);
    if (games) flashDroppedGames(*games);
  });
}

void CartridgePane::flashDroppedGames(const std::vector<DraggedGame>& games) {
  if (games.empty()) return;
  // One game fits a run, so of several dropped together the first is flashed and the others are
  // ignored.
  const QString file = games.front().path;
  if (refuseWhenBusy()) return;
  const std::optional<bool> force = forceFlash(this, file);
  if (!force) return;
  start(CartCommands::flashDroppedGame(games.front().caption, file, *force), {}, {}, file, false);
}

}  // namespace quelmix
