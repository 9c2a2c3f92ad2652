#include "cart/UfrmExchangerTalk.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/GuiColours.h"
#include "common/AppPaths.h"
#include "common/LocalFiles.h"
#include "app/GuiDialogs.h"
#include "common/SharedOptions.h"
#include "cart/CartOps.h"
#include "cart/KnownDumps.h"
#include "cart/CartPorts.h"
#include "cart/GuiCartIcons.h"
#include "cart/PortSetting.h"
#include "cart/ProgressText.h"
#include "emulator/GuiGameDrop.h"
#include "cart/link/CartLink.h"

namespace quelmix {

namespace {
const char* const kRomFilter = "Gameboy Roms (*.GB)|*.GB|All Files (*.*)|*.*";
// Emulators name the same save file .srm.
const char* const kSaveFilter = "Gameboy Saves (*.SAV;*.SRM)|*.SAV;*.SRM|All Files (*.*)|*.*";

FileDialogSpec Dialog(const char* title, const char* filter, const char* ext, bool save) {
  FileDialogSpec spec;
  spec.title = title;
  spec.filter = filter;
  spec.defaultExt = ext;
  spec.save = save;
  return spec;
}
const FileDialogSpec SaveDialogRom = Dialog("Backup Rom To PC", kRomFilter, "GB", true);
const FileDialogSpec openDialogRom = Dialog("Flash Rom From PC", kRomFilter, "GB", false);
const FileDialogSpec openDialogSRAM = Dialog("Transfer SRAM from GBExchanger to PC", kSaveFilter, "SAV", false);
const FileDialogSpec saveDialogSRAM = Dialog("Transfer SRAM from GBExchanger to PC.", kSaveFilter, "SAV", true);

const char* const kBusyText = "Busy: another cartridge operation is running.";
// An operation at least this long has likely sent the user to another window meanwhile.
constexpr qint64 kAttentionAfterMs = 5000;

QColor FromMsgColour(std::uint32_t c) { return QColor(ColourRed(c), ColourGreen(c), ColourBlue(c)); }

// Before a flash: a file without the Game Boy logo is flashed only when the user says so (the
// box's default is No). Whether to force it; nullopt: not to flash. A file that cannot be read
// here, or of a size no chip takes, is left to the flash, which says why.
std::optional<bool> ForceFlash(QWidget* parent, const QString& file) {
  if (!LacksLogoOnly(file)) return false;
  if (!AskYesNo(parent, NoLogoQuestion(ReadableName(file)), true)) return std::nullopt;
  return true;
}

// The bar sits inside the pane's frame and margins already; the style's own margin around its
// items would push the "Auto-Size" box, its last item, into the overflow menu at the pane's
// designed width. A change of style sets that margin again, so it is taken off again.
// Squeezed below that width, the bar's overflow menu would leave the box out (a bar outside a
// main window lists no widgets there): the menu offers it as a checkable entry instead.
class TPaneToolBar : public QToolBar {
public:
  explicit TPaneToolBar(QWidget* parent) : QToolBar(parent) { layout()->setContentsMargins(0, 0, 0, 0); }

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
          connect(menu, &QMenu::aboutToShow, this, [this, menu] { OfferHiddenCheckBoxes(menu); });
        }
    return handled;
  }

private:
  void OfferHiddenCheckBoxes(QMenu* menu) {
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

// What the link reports, carried from the worker to the widgets as queued calls. Queued calls
// to one object arrive in the order they were made, so the operation's own lines always come
// before the handler's closing line.
class TfrmExchangerTalk::WorkerHost : public LinkHost {
public:
  explicit WorkerHost(TfrmExchangerTalk* pane) : pane_(pane) {}

  void StatusMessage(MsgColour colour, const std::string& text) override {
    Queue([pane = pane_, colour, text = QString::fromStdString(text)] { pane->StatusMessage(colour, text); });
  }
  void StatusDetail(const std::string& text) override {
    Queue([pane = pane_, text = QString::fromStdString(text)] { pane->StatusDetail(clMsgError, text); });
  }
  void SetLabel(Label label, const std::string& caption) override {
    Queue([pane = pane_, label, caption = QString::fromStdString(caption)] {
      QLabel* target = label == Label::GBExchanger    ? pane->lblGBExchanger
                       : label == Label::FlashRamSize ? pane->lblFlashRamSize
                                                      : pane->pnlTask;
      target->setText(caption);
      pane->PlaceFrameStatus();
    });
  }
  void SetProgressMax(int maximum) override {
    Queue([pane = pane_, maximum] {
      pane->ProgressBar1->setMaximum(maximum);
      pane->passStarted_ = pane->Clock();
    });
  }
  void SetProgressPos(int position) override {
    Queue([pane = pane_, position] {
      // A second pass over the banks (flash, then verify) has a rate of its own.
      if (position < pane->ProgressBar1->value()) pane->passStarted_ = pane->Clock();
      pane->ShowProgress(position);
    });
  }
  void SetAction(const std::string& letter, std::optional<std::uint32_t> colour) override {
    Queue([pane = pane_, letter = QString::fromStdString(letter), colour] {
      pane->pnlAction->setText(letter);
      if (colour) SetTextColour(pane->pnlAction, FromMsgColour(*colour));
    });
  }
  bool Aborted() override { return pane_->abort_; }
  // The window paints on its own thread, so a turn of a wait only looks for a close request.
  // (A wait is thousands of turns: giving the processor up at each would make a flash many
  // times slower than from the command line.)
  void Pump() override {
    if (pane_->abort_) throw LinkAborted{};
    pane_->ports_->PumpTurn();
  }
  std::uint16_t PortBase() override { return portBase; }
  bool WindowsNTPatch() override { return windowsNTPatch; }

  // The option values of the running operation, taken on the UI thread when it started.
  std::uint16_t portBase = 0x378;
  bool windowsNTPatch = false;

private:
  void Queue(std::function<void()> call) { QMetaObject::invokeMethod(pane_, std::move(call), Qt::QueuedConnection); }
  TfrmExchangerTalk* pane_;
};

TfrmExchangerTalk::TfrmExchangerTalk(QWidget* owner)
    : TfrmQuelmPane(owner),
      host_(std::make_unique<WorkerHost>(this)),
      ports_(std::make_unique<CartPorts>()),
      link_(std::make_unique<CartLink>(nullptr, host_.get())),
      ops_(std::make_unique<CartOps>(*link_)) {
  setObjectName("TfrmExchangerTalk");
  pnlUnderClient->setTitle("GB Exchanger");
  Clock = [] {
    return qint64(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  };
  Alert = [](QWidget* window) { QApplication::alert(window); };
  ops_->SetPortSource([this] { return ports_->Open(); });
  CreateControls();
  ConnectControls();
}

TfrmExchangerTalk::~TfrmExchangerTalk() {
  abort_ = true;
  if (worker_.joinable()) worker_.join();
}

void TfrmExchangerTalk::CreateControls() {
  frameStatus_ = new QWidget(pnlUnderClient);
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
  lblGBExchanger = label(frameStatus_, "lblGBExchanger", QString());
  Label1 = label(frameStatus_, "Label1", "Flash Ram:");
  lblFlashRamSize = label(frameStatus_, "lblFlashRamSize", QString());
  statusRow->addWidget(lblGBExchanger);
  statusRow->addWidget(Label1);
  statusRow->addWidget(lblFlashRamSize);

  auto* column = new QVBoxLayout(pnlClient);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);

  ToolBar1 = new TPaneToolBar(pnlClient);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setIconSize(QSize(18, 18));
  auto button = [this](const char* name, const QString& hint, int image) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(CartPaneIcon(image));
    b->setAutoRaise(true);
    ToolBar1->addWidget(b);
    return b;
  };
  tbtnCheckCard = button("tbtnCheckCard", "Check GBExchanger Card", 0);
  ToolBar1->addSeparator();
  Label3 = label(ToolBar1, "Label3", "SRam");
  ToolBar1->addWidget(Label3);
  tbtnLoadSram = button("tbtnLoadSram", "Copy SRAM From PC to Doctor GB Card.", 1);
  tbtnSaveSRAM = button("tbtnSaveSRAM", "Copy SRAM From Doctor GB Card to PC.", 2);
  comBank = new QComboBox(ToolBar1);
  comBank->setObjectName("comBank");
  comBank->addItem("All");
  comBank->addItem("Game size");
  for (int bank = 0; bank < 16; ++bank) comBank->addItem(QString::number(bank));
  comBank->setMaxVisibleItems(32);
  ToolBar1->addWidget(comBank);
  ToolBar1->addSeparator();
  Label4 = label(ToolBar1, "Label4", "Game");
  ToolBar1->addWidget(Label4);
  tbtnRomOpen = button("tbtnRomOpen", "Flah Rom From PC", 1);
  tbtnRomSave = button("tbtnRomSave", "Backup Rom To PC", 2);
  chkUseDetectedSize = new QCheckBox("Auto-Size", ToolBar1);
  chkUseDetectedSize->setObjectName("chkUseDetectedSize");
  chkUseDetectedSize->setChecked(true);
  ToolBar1->addWidget(chkUseDetectedSize);
  column->addWidget(ToolBar1);

  pnlProgress = new QWidget(pnlClient);
  pnlProgress->setObjectName("pnlProgress");
  auto* row = new QHBoxLayout(pnlProgress);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  pnlTask = label(pnlProgress, "pnlTask", QString());
  pnlTask->setFont(QFont("Arial", 8));
  SetTextColour(pnlTask, kBlack);
  pnlTask->setFixedWidth(48);
  ProgressBar1 = new QProgressBar(pnlProgress);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 1024);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  pnlAction = label(pnlProgress, "pnlAction", ".");
  QFont bold("Arial", 8);
  bold.setBold(true);
  pnlAction->setFont(bold);
  SetTextColour(pnlAction, kBlack);
  pnlAction->setAlignment(Qt::AlignCenter);
  pnlAction->setFixedWidth(16);
  row->addWidget(pnlTask);
  row->addWidget(ProgressBar1, 1);
  row->addWidget(pnlAction);
  column->addWidget(pnlProgress);
  column->addStretch(1);
}

void TfrmExchangerTalk::ConnectControls() {
  connect(tbtnCheckCard, &QToolButton::clicked, this, [this] { tbtnCheckCardClick(); });
  connect(tbtnLoadSram, &QToolButton::clicked, this, [this] { tbtnLoadSramClick(); });
  connect(tbtnSaveSRAM, &QToolButton::clicked, this, [this] { tbtnSaveSRAMClick(); });
  connect(tbtnRomOpen, &QToolButton::clicked, this, [this] { tbtnRomOpenClick(); });
  connect(tbtnRomSave, &QToolButton::clicked, this, [this] { tbtnRomSaveClick(); });

  // A game is taken anywhere on the group box, the tool bar and its controls, the task panel
  // and the progress bar; the two heading labels refuse it.
  for (QWidget* w : std::initializer_list<QWidget*>{pnlUnderClient, ToolBar1, tbtnCheckCard, tbtnLoadSram,
                                                    tbtnSaveSRAM, comBank, tbtnRomOpen, tbtnRomSave,
                                                    chkUseDetectedSize, pnlTask, ProgressBar1}) {
    w->setAcceptDrops(true);
    w->installEventFilter(this);
  }
}

void TfrmExchangerTalk::PlaceFrameStatus() {
  const QFontMetrics metrics(pnlUnderClient->font());
  frameStatus_->adjustSize();
  const int x = metrics.horizontalAdvance(pnlUnderClient->title()) + 24;
  frameStatus_->setGeometry(x, 0, frameStatus_->sizeHint().width(), metrics.height());
  frameStatus_->raise();
}

bool TfrmExchangerTalk::OverHeading(QWidget* watched, const QDropEvent* event) const {
  const QPoint global = watched->mapToGlobal(event->position().toPoint());
  for (const QLabel* heading : {Label3, Label4})
    if (heading->isVisible() && heading->rect().contains(heading->mapFromGlobal(global))) return true;
  return false;
}

bool TfrmExchangerTalk::eventFilter(QObject* watched, QEvent* event) {
  if (watched == HostPanel()) return TfrmQuelmPane::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      // A drag over a heading label reaches its parents here (the labels take no drops); they
      // refuse it on the label's behalf.
      auto* drop = static_cast<QDropEvent*>(event);
      if (OverHeading(static_cast<QWidget*>(watched), drop)) {
        drop->ignore();
        return true;
      }
      if (AcceptAsCopy(drop) && event->type() == QEvent::Drop) tbtnCheckCardDragDrop(DropSource(drop), drop->mimeData());
      return true;
    }
    case QEvent::Resize:
      if (watched == pnlUnderClient) PlaceFrameStatus();
      break;
    default:
      break;
  }
  return TfrmQuelmPane::eventFilter(watched, event);
}

void TfrmExchangerTalk::FormShow() {
  comBank->setCurrentIndex(0);
  PlaceFrameStatus();
}

// ---- Running operations ----

bool TfrmExchangerTalk::Busy() const { return busy_; }

bool TfrmExchangerTalk::ChangingCard() const { return busy_ && changingCard_; }

bool TfrmExchangerTalk::RefuseWhenBusy() {
  if (!busy_) return false;
  StatusMessage(clMsgError, kBusyText);
  return true;
}

bool TfrmExchangerTalk::Run(CartCommand command, Poster post, std::function<void(bool)> done) {
  if (RefuseWhenBusy()) return false;
  if (!post) post = [this](MsgColour colour, const QString& text) { StatusMessage(colour, text); };
  if (!command.start.isEmpty()) post(clMsgProgress, command.start);
  busy_ = true;
  runStarted_ = Clock();
  changingCard_ = command.changesCard;
  abort_ = false;
  if (worker_.joinable()) worker_.join();
  // The options as they stand now hold for the whole operation.
  const PortChoice choice = ChosenPort(Options());
  ports_->SetChoice(choice);
  host_->portBase = Options().PortBase;
  host_->windowsNTPatch = Options().WindowsNTPatch;
  ops_->SetSnapshotDir(Options().NoSnapshot ? QString() : AppPaths::DataFile("snapshots"));
  ShowPortInUse(choice);
  const bool onSimulator = choice.kind == PortChoice::Kind::Simulator;
  worker_ = std::thread([this, onSimulator, command = std::move(command), post = std::move(post), done = std::move(done)] {
    const LinkAccesses began = link_->Accesses();
    CartRunEnd end =
        RunCartCommand(command, *ops_, [this](bool changesCard) { return ports_->KeepCard(changesCard); });
    // On the simulator, the closing line of a run that succeeded is followed by how long the
    // real programmer would take.
    if (onSimulator && end.ok && !end.error && !end.aborted) {
      const std::string realTime = RealProgrammerLine(link_->Accesses() - began);
      if (!realTime.empty()) end.lines.push_back({clMsgProgress, QString::fromStdString(realTime)});
    }
    QMetaObject::invokeMethod(this, [this, end, post, done] { Finished(end, post, done); }, Qt::QueuedConnection);
  });
  return true;
}

void TfrmExchangerTalk::Finished(const CartRunEnd& end, const Poster& post, const std::function<void(bool)>& done) {
  if (worker_.joinable()) worker_.join();
  busy_ = false;
  changingCard_ = false;
  // The pass is over: the share stays, the time left goes.
  if (ProgressBar1->isTextVisible())
    ProgressBar1->setFormat(ProgressText(ProgressBar1->value(), ProgressBar1->maximum(), 0));
  if (Clock() - runStarted_ >= kAttentionAfterMs && !window()->isActiveWindow()) Alert(window());
  for (const CartLine& line : end.lines) post(line.colour, line.text);
  if (end.error)
    GuardedUi(this, [&] { std::rethrow_exception(end.error); });
  else if (!end.aborted && done)
    done(end.ok);
  emit OperationFinished();
}

void TfrmExchangerTalk::ShowProgress(int position) {
  ProgressBar1->setFormat(ProgressText(position, ProgressBar1->maximum(), Clock() - passStarted_));
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setValue(position);
}

bool TfrmExchangerTalk::WaitIdle(int timeoutMs) {
  if (!busy_) return true;
  QEventLoop loop;
  connect(this, &TfrmExchangerTalk::OperationFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return !busy_;
}

sim::SimProgrammer& TfrmExchangerTalk::Simulator() {
  PortChoice choice = ChosenPort(Options());
  choice.kind = PortChoice::Kind::Simulator;
  ports_->SetChoice(choice);
  return ports_->Simulator();
}

void TfrmExchangerTalk::ShowPortInUse(const PortChoice& choice) {
  const bool simulated = choice.kind == PortChoice::Kind::Simulator;
  pnlUnderClient->setTitle(simulated ? "GB Exchanger (simulated)" : "GB Exchanger");
  pnlUnderClient->setToolTip(simulated ? QString::fromStdString(SimulatorLine(choice)) : QString());
  PlaceFrameStatus();
}

QString TfrmExchangerTalk::LastSnapshot() const { return ops_->LastSnapshot(); }

std::optional<std::uint8_t> TfrmExchangerTalk::ChosenBank() const {
  const int index = comBank->currentIndex();
  if (index <= kGameSizeEntry) return std::nullopt;
  return std::uint8_t(index - kGameSizeEntry - 1);
}

bool TfrmExchangerTalk::GameSizeChosen() const { return comBank->currentIndex() == kGameSizeEntry; }

// ---- Handlers ----

void TfrmExchangerTalk::tbtnCheckCardClick() { Run(CartCommands::CheckCard()); }

void TfrmExchangerTalk::tbtnLoadSramClick() { SramFileClick(true); }
void TfrmExchangerTalk::tbtnSaveSRAMClick() { SramFileClick(false); }

void TfrmExchangerTalk::SramFileClick(bool load) {
  if (RefuseWhenBusy() || comBank->currentIndex() < 0) return;
  const QString file = RunFileDialog(this, load ? openDialogSRAM : saveDialogSRAM);
  if (file.isEmpty()) return;
  if (GameSizeChosen())
    Run(load ? CartCommands::LoadGameSram(file) : CartCommands::SaveGameSram(file));
  else
    Run(load ? CartCommands::LoadSram(file, ChosenBank()) : CartCommands::SaveSram(file, ChosenBank()));
}

void TfrmExchangerTalk::tbtnRomOpenClick() {
  if (RefuseWhenBusy()) return;
  const QString file = RunFileDialog(this, openDialogRom);
  if (file.isEmpty()) return;
  const std::optional<bool> force = ForceFlash(this, file);
  if (!force) return;
  Run(CartCommands::FlashRom(file, *force), {}, [this, file](bool ok) {
    if (ok) PostRomReport(file);
  });
}

void TfrmExchangerTalk::tbtnRomSaveClick() {
  if (RefuseWhenBusy()) return;
  const QString file = RunFileDialog(this, SaveDialogRom);
  if (file.isEmpty()) return;
  Run(CartCommands::BackupRom(file, chkUseDetectedSize->isChecked()), {}, [this, file](bool ok) {
    if (ok) PostRomReport(file);
  });
}

void TfrmExchangerTalk::PostRomReport(const QString& file) {
  QByteArray rom;
  QString why;
  // The file's own bytes: a name that is not UTF-8 is opened as the operation opened it.
  if (!ReadRomFile(file, rom, &why)) {
    StatusMessage(clMsgError, "Could not read " + ReadableName(file) + " for its checksums: " + why);
    return;
  }
  const RomChecks checks = CheckRom(rom);
  std::optional<KnownDumps> list;
  if (!Options().DatFileName.isEmpty()) {
    try {
      list = KnownDumps::Load(Options().DatFileName);
    } catch (const std::exception& e) {
      StatusMessage(clMsgError, ErrorText(e));
    }
  }
  for (const std::string& line : RomReportLines(checks, list ? &*list : nullptr))
    StatusMessage(clMsgProgress, QString::fromStdString(line));
}

void TfrmExchangerTalk::FlashRom1Click() { Run(CartCommands::EraseFlashRom()); }

void TfrmExchangerTalk::SRAM1Click() {
  if (comBank->currentIndex() < 0) return;
  // Erasing "Game size" is not offered: read as "All" it would clear more than the user chose.
  if (GameSizeChosen()) {
    StatusMessage(clMsgError, "Erase SRAM works on All or one bank; choose one of them.");
    return;
  }
  Run(CartCommands::EraseSram(ChosenBank()));
}

void TfrmExchangerTalk::tbtnCheckCardDragDrop(QObject* source, const QMimeData* data) {
  GuardedUi(this, [&] {
    const auto games = GamesFromDrop(source, data);
    if (games) FlashDroppedGames(*games);
  });
}

void TfrmExchangerTalk::FlashDroppedGames(const std::vector<DraggedGame>& games) {
  if (games.empty()) return;
  const QString file = games.front().path;
  if (RefuseWhenBusy()) return;
  const std::optional<bool> force = ForceFlash(this, file);
  if (!force) return;
  Run(CartCommands::FlashDroppedGame(games.front().caption, file, *force), {}, [this, file](bool ok) {
    if (ok) PostRomReport(file);
  });
}

}  // namespace quelmix
