#include "app/UfrmMain.h"

#include "library/GuiRomInformation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHideEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <functional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "common/AppPaths.h"
#include "app/GuiDialogs.h"
#include "app/GuiIcons.h"
#include "app/GuiWindows.h"
#include "common/RegIniFile.h"
#include "common/SharedOptions.h"
#include "common/WholeFile.h"
#include "app/GuiMessageHistory.h"
#include "app/UfrmAboutBox.h"
#include "app/UfrmMessages.h"
#include "app/UfrmQuelmPane.h"
#include "cart/KnownDumps.h"
#include "cart/UfrmExchangerTalk.h"
#include "cart/port/PortFactory.h"
#include "emulator/UfrmEmulator.h"
#include "library/UfrmDirectory.h"
#include "library/UfrmGames.h"
#include "multibuild/UfrmMultiBuild.h"

namespace quelmix {

namespace {
TfrmMain* g_main = nullptr;

constexpr int kDesignedLeft = 268;
constexpr int kDesignedTop = 249;
constexpr int kDesignedWidth = 600;
constexpr int kDesignedHeight = 452;
constexpr int kSplitterWidth = 3;
// The smallest a splitter bar may squeeze a host panel.
constexpr int kMinPanelSize = 30;
constexpr std::uint16_t kLpt1Base = 0x378;
constexpr char kNTPatchTip[] =
    "On Linux: reach the port registers directly (ioperm, needs CAP_SYS_RAWIO) before trying ppdev.";
constexpr char kOtherBaseLabel[] = "Base address of the parallel port, in hexadecimal (such as DC00):";
constexpr std::uint16_t kLpt2Base = 0x278;

QFrame* HostPanel(QSplitter* row, const char* name) {
  auto* panel = new QFrame(row);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::NoFrame);
  // The pane inside may want more room than the panel has; it is cut off, it does not hold
  // the splitter bars.
  panel->setMinimumSize(kMinPanelSize, kMinPanelSize);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  row->addWidget(panel);
  return panel;
}

QSplitter* Row(Qt::Orientation o, QWidget* parent, const char* name) {
  auto* s = new QSplitter(o, parent);
  s->setObjectName(name);
  s->setHandleWidth(kSplitterWidth);
  s->setChildrenCollapsible(false);
  return s;
}

// The fixed first widget keeps its size when the row grows or shrinks; the second fills.
void FixFirst(QSplitter* row, int first, int total) {
  row->setStretchFactor(0, 0);
  row->setStretchFactor(1, 1);
  row->setSizes({first, total - first - kSplitterWidth});
}

// Performs the click of a pane's tool button, with exactly the effect of the user's click;
// nothing when the pane has no such button.
void PressButton(QWidget* pane, const char* name) {
  if (!pane) return;
  if (auto* button = pane->findChild<QAbstractButton*>(name)) button->click();
}

const QString kClearCacheWarning =
    "Are you sure that you want to clear the cache? this will lose all your comments and cause game "
    "information to be re-read.";
const QString kQuotesQuestion =
    "Does the emulator you have chosen need to have the rom filename enclosed in quotes? If you are "
    "using DBoy it does, if you are using VGB it doesnt.";
// Hooks for driving the whole program from outside (the end-to-end test under a real X server):
// QUELMIX_MESSAGE_LOG=FILE appends every status message to FILE, one line each, as it is posted;
// QUELMIX_E2E_GEOMETRY=FILE writes the window's X id ("window ID") and "objectName x y width
// height" (screen coordinates) of every named visible widget of the window, and of the rows its
// lists show ("lviewGames#0 x y width height GAME NAME"), once it is shown and laid out.
void LogStatusMessage(const QString& text) {
  static const QString file = qEnvironmentVariable("QUELMIX_MESSAGE_LOG");
  if (file.isEmpty()) return;
  QFile log(file);
  if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) log.write(text.toUtf8() + '\n');
}

void WriteWidgetGeometry(const QWidget* window) {
  const QString file = qEnvironmentVariable("QUELMIX_E2E_GEOMETRY");
  if (file.isEmpty()) return;
  QByteArray out = "window " + QByteArray::number(quint64(window->winId())) + "\n";
  auto line = [&out](const QString& name, QPoint at, QSize size) {
    out += QString("%1 %2 %3 %4 %5\n").arg(name).arg(at.x()).arg(at.y()).arg(size.width()).arg(size.height()).toUtf8();
  };
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || !w->isVisible()) continue;
    line(w->objectName(), w->mapToGlobal(QPoint(0, 0)), w->size());
    // The rows of a list: "lviewGames#0" and so on, as far as they are shown; a tree's rows as
    // they stand from its top, opened folders included.
    const auto* view = qobject_cast<const QAbstractItemView*>(w);
    if (!view || !view->model()) continue;
    auto row = [&](int number, const QModelIndex& index) {
      // The part on screen: a tree's row may run on past the edge, behind the sideways scroll.
      const QRect r = view->visualRect(index) & view->viewport()->rect();
      if (r.isEmpty()) return;
      line(w->objectName() + "#" + QString::number(number), view->viewport()->mapToGlobal(r.topLeft()), r.size());
      out.chop(1);
      out += " " + index.data().toString().toUtf8() + "\n";
    };
    if (const auto* tree = qobject_cast<const QTreeView*>(w)) {
      int number = 0;
      for (QModelIndex i = tree->indexAt(QPoint(1, 1)); i.isValid(); i = tree->indexBelow(i)) row(number++, i);
      continue;
    }
    for (int r = 0; r < view->model()->rowCount(); ++r) row(r, view->model()->index(r, 0));
  }
  WriteWholeFile(file, out);
}

// With the display gone no box can be shown: what a box would say goes to the error stream.
class NoBoxes : public DialogAnswerer {
public:
  void MessageBox(Kind, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
  bool YesNo(const QString&) override { return false; }
  QString FileName(const FileDialogSpec&) override { return QString(); }
};

// A close that nobody watches (a signal, the desktop session ending) must not wait for a click:
// what a box would say goes to the error stream and the message history instead.
class Unattended : public DialogAnswerer {
public:
  void MessageBox(Kind, const QString& text) override {
    std::fprintf(stderr, "quelmix: %s\n", qPrintable(text));
    std::fflush(stderr);
    if (TfrmMain* window = g_main) window->StatusMessage(clMsgError, text);
  }
  bool YesNo(const QString&) override { return false; }
  QString FileName(const FileDialogSpec&) override { return QString(); }
};

Unattended& UnattendedAnswers() {
  static Unattended answers;
  return answers;
}

// The window system's library ends the process with exit() when the connection to the display
// breaks (the X server went away with the session): the window is still up then, unsaved.
void SaveAtExit() {
  TfrmMain* window = g_main;
  if (!window || !window->isVisible()) return;
  NoBoxes noBoxes;
  SetDialogAnswerer(&noBoxes);
  window->SaveEverything();
  SetDialogAnswerer(nullptr);
}

#ifdef Q_OS_UNIX
// A signal handler may only write to a pipe; the window reads it on the UI thread.
int g_signalPipe[2] = {-1, -1};

extern "C" void WriteSignalToPipe(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}
#endif

}  // namespace

TfrmMain* MainWindow() { return g_main; }

const FileDialogSpec& TfrmMain::openDialogEmulator() {
  static const FileDialogSpec spec{"Select File To Be Used For Gameboy Emulation",
                                   "Exe Files (*.EXE)|*.EXE|All Files (*.*)|*.*", ".exe", false, false, true};
  return spec;
}

const FileDialogSpec& TfrmMain::openDialogGBPack() {
  static const FileDialogSpec spec{"Locate GBPack menu program.", "All Files (*.*)|*.*", "*", false, false, true};
  return spec;
}

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  g_main = this;
  setObjectName("frmMain");
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // Destroying the window hides it first: the settings are written while every pane exists.
  if (shown_ && isVisible()) FormHide();
  FormDestroy();
  if (endingUnattended_) SetDialogAnswerer(nullptr);
  if (g_main == this) g_main = nullptr;
}

void TfrmMain::BuildLayout() {
  setFont(QFont("MS Sans Serif", 8));
  rows = Row(Qt::Vertical, this, "rows");
  pnlTop = Row(Qt::Horizontal, rows, "pnlTop");
  Panel1 = Row(Qt::Horizontal, rows, "Panel1");
  pnlRow3 = Row(Qt::Horizontal, rows, "pnlRow3");
  rows->addWidget(pnlTop);
  rows->addWidget(Panel1);
  rows->addWidget(pnlRow3);
  pnlExchangerTalk = HostPanel(pnlTop, "pnlExchangerTalk");
  pnlMessages = HostPanel(pnlTop, "pnlMessages");
  pnlDirectory = HostPanel(Panel1, "pnlDirectory");
  pnlGames = HostPanel(Panel1, "pnlGames");
  pnlEmulator = HostPanel(pnlRow3, "pnlEmulator");
  pnlMultiBuild = HostPanel(pnlRow3, "pnlMultiBuild");
  rows->handle(1)->setObjectName("Splitter1");
  rows->handle(2)->setObjectName("Splitter4");
  pnlTop->handle(1)->setObjectName("Splitter2");
  Panel1->handle(1)->setObjectName("Splitter3");
  pnlRow3->handle(1)->setObjectName("Splitter5");
  setCentralWidget(rows);
  BuildMenu();

  setGeometry(kDesignedLeft, kDesignedTop, kDesignedWidth, kDesignedHeight);
  // Lay the rows out at the designed size now, so that the splitters start from the designed
  // widths and heights rather than sharing out a default size when the window first shows.
  layout()->activate();
  FixFirst(pnlTop, 408, rows->width());
  FixFirst(Panel1, 144, rows->width());
  FixFirst(pnlRow3, 158, rows->width());
  // Top and bottom rows keep their heights; the middle row takes what is left.
  rows->setStretchFactor(0, 0);
  rows->setStretchFactor(1, 1);
  rows->setStretchFactor(2, 0);
  rows->setSizes({89, rows->height() - 89 - 161 - 2 * kSplitterWidth, 161});
}

QAction* TfrmMain::Item(QMenu* menu, const char* name, const QString& caption, void (TfrmMain::*handler)()) {
  auto* action = menu->addAction(caption);
  action->setObjectName(name);
  connect(action, &QAction::triggered, this, [this, handler] { GuardedUi(this, [this, handler] { (this->*handler)(); }); });
  return action;
}

void TfrmMain::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  // A menu on the bar or a submenu; the item that opens it carries the same name.
  auto menu = [](auto* parent, const char* name, const QString& caption) {
    QMenu* m = parent->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
  };

  SRAMManager1 = menu(bar, "SRAMManager1", "GB E&xchanger");
  Item(SRAMManager1, "CheckForGBExchanger1", "Chec&k For GBExchanger", &TfrmMain::CheckForGBExchanger1Click);
  Item(SRAMManager1, "PCtoGBExchanger1", "SRAM &PC to GBExchanger", &TfrmMain::PCtoGBExchanger1Click);
  Item(SRAMManager1, "GBExchangertoPC1", "SRAM &GBExchanger to PC", &TfrmMain::GBExchangertoPC1Click);
  Item(SRAMManager1, "FlashRomFromPC1", "&Flash Rom From PC", &TfrmMain::FlashRomFromPC1Click);
  Item(SRAMManager1, "BackupRomToPC1", "&Backup Rom To PC", &TfrmMain::BackupRomToPC1Click);
  Erase1 = menu(SRAMManager1, "Erase1", "&Erase");
  Item(Erase1, "FlashRom1", "F&lash Rom", &TfrmMain::FlashRom1Click);
  Item(Erase1, "SRAM1", "&SRAM", &TfrmMain::SRAM1Click);
  SRAMManager1->addSeparator()->setObjectName("N1");
  Item(SRAMManager1, "Quit1", "&Quit", &TfrmMain::Quit1Click)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  Directory1 = menu(bar, "Directory1", "&Directory");
  Item(Directory1, "Refresh1", "&Refresh", &TfrmMain::Refresh1Click);
  Item(Directory1, "OpenFolder1", "&Open Folder...", &TfrmMain::OpenFolder1Click)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));

  Games1 = menu(bar, "Games1", "&Games");
  Item(Games1, "ClearCacle1", "C&lear Cache", &TfrmMain::ClearCacle1Click);
  Item(Games1, "ROMInformation1", "ROM &Information...", &TfrmMain::ROMInformation1Click);

  MultiBuild1 = menu(bar, "MultiBuild1", "&Multi Build");
  Item(MultiBuild1, "BuildandFlash1", "Build and &Flash", &TfrmMain::BuildandFlash1Click);
  Item(MultiBuild1, "BuildtoFile1", "Build to Fi&le", &TfrmMain::BuildtoFile1Click);
  Item(MultiBuild1, "RemoveRom1", "&Remove Rom", &TfrmMain::RemoveRom1Click);
  Item(MultiBuild1, "Opengamelist1", "&Open Game List", &TfrmMain::Opengamelist1Click);
  Item(MultiBuild1, "Savegamelist1", "&Save Game List", &TfrmMain::Savegamelist1Click);
  Item(MultiBuild1, "New1", "Ne&w", &TfrmMain::New1Click);

  Options1 = menu(bar, "Options1", "&Options");
  WindowsNTPatch1 = Item(Options1, "WindowsNTPatch1", "Windows N&T Patch", &TfrmMain::WindowsNTPatch1Click);
  WindowsNTPatch1->setCheckable(true);
#ifndef _WIN32
  // There is no GiveIO here; the nearest thing is the right to reach the port registers directly.
  WindowsNTPatch1->setToolTip(kNTPatchTip);
  Options1->setToolTipsVisible(true);
#endif
  LockComments1 = Item(Options1, "LockComments1", "Lock &Comments", &TfrmMain::LockComments1Click);
  LockComments1->setCheckable(true);
  Item(Options1, "EmulatorFilename1", "&Emulator Filename...", &TfrmMain::EmulatorFilename1Click);
  Item(Options1, "GameMenuFilename1", "GBPac&k Filename...", &TfrmMain::GameMenuFilename1Click);
  Item(Options1, "KnownGoodList1", "Known-&Good List...", &TfrmMain::KnownGoodList1Click);
  Port1 = menu(Options1, "Port1", "&Port");
  auto* portGroup = new QActionGroup(this);
  portGroup->setObjectName("PortGroup");
  // Exclusive: clicking the ticked item keeps it ticked. A stored base other than the two
  // ports ticks none, which only the program can do.
  portGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  LPT1 = Item(Port1, "LPT1", "LPT&1 (378)", &TfrmMain::LPT1Click);
  LPT2 = Item(Port1, "LPT2", "LPT &2 (278)", &TfrmMain::LPT1Click);
  for (const ParportInfo& port : ListParports()) {
    if (port.base == kLpt1Base || port.base == kLpt2Base) continue;  // LPT1 and LPT2 are there
    const QString name = "Parport" + QString::number(port.number);
    QAction* item = Item(Port1, name.toLatin1().constData(),
                         QString::fromStdString(port.device) + " (" + QString::number(port.base, 16).toUpper() + ")",
                         &TfrmMain::LPT1Click);
    item->setData(port.base);
    ParportItems.push_back(item);
  }
  OtherBaseAddress1 = Item(Port1, "OtherBaseAddress1", "Other base address...", &TfrmMain::OtherBaseAddress1Click);
  SimulatedProgrammer1 = Item(Port1, "SimulatedProgrammer1", "&Simulated programmer", &TfrmMain::LPT1Click);
  std::vector<QAction*> radio{LPT1, LPT2, SimulatedProgrammer1};
  radio.insert(radio.end(), ParportItems.begin(), ParportItems.end());
  for (QAction* a : radio) {
    a->setCheckable(true);
    portGroup->addAction(a);
  }

  Help1 = menu(bar, "Help1", "&Help");
  Item(Help1, "MessageHistory1", "Message &History...", &TfrmMain::MessageHistory1Click);
  Item(Help1, "About1", "&About", &TfrmMain::About1Click);
}

void TfrmMain::FormCreate() {
  QCoreApplication::processEvents();
  setWindowTitle(QString("Quelmix ") + "(" + QUELMIX_VERSION_TEXT + ")");
  setWindowIcon(ProgramIcon());
  BuildLayout();
  ShowPortChoice();
  PaneList.push_back(frmDirectory = TfrmQuelmPane::CreateDocked<TfrmDirectory>(this, pnlDirectory));
  PaneList.push_back(frmGames = TfrmQuelmPane::CreateDocked<TfrmGames>(this, pnlGames));
  PaneList.push_back(frmMessages = TfrmQuelmPane::CreateDocked<TfrmMessages>(this, pnlMessages));
  PaneList.push_back(frmEmulator = TfrmQuelmPane::CreateDocked<TfrmEmulator>(this, pnlEmulator));
  PaneList.push_back(frmExchangerTalk = TfrmQuelmPane::CreateDocked<TfrmExchangerTalk>(this, pnlExchangerTalk));
  PaneList.push_back(frmMultiBuild = TfrmQuelmPane::CreateDocked<TfrmMultiBuild>(this, pnlMultiBuild));
  frmMultiBuild->CartridgePane = frmExchangerTalk;
  frmGames->MultiBuild = frmMultiBuild;
  // The game list's menu does what a drop of its selection on these panes does.
  frmGames->OnDropOnCartridge = [this](QObject* source) {
    if (frmExchangerTalk) frmExchangerTalk->tbtnCheckCardDragDrop(source);
  };
  frmGames->OnDropOnEmulator = [this](QObject* source) {
    if (frmEmulator) frmEmulator->pnlClientDragDrop(frmGames, source);
  };
  KeepToolBarsWhole();
  RegSettings = std::make_unique<TRegIniFile>(AppPaths::SettingsFile());
  connect(frmExchangerTalk, &TfrmExchangerTalk::OperationFinished, this, [this] {
    if (!closePending_) return;
    closePending_ = false;
    EndRequested();
  });
  // The session manager asks before a logout; the X connection may be gone before any close.
  // Nobody is there to answer a box then.
  const auto saveUnattended = [this](QSessionManager&) {
    if (!endingUnattended_) SetDialogAnswerer(&UnattendedAnswers());
    SaveEverything();
    if (!endingUnattended_) SetDialogAnswerer(nullptr);
  };
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, saveUnattended);
  connect(qGuiApp, &QGuiApplication::saveStateRequest, this, saveUnattended);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (frmExchangerTalk && frmExchangerTalk->ChangingCard()) {
    event->ignore();
    if (!closePending_) StatusMessage(clMsgProgress, "The window closes when the cartridge operation ends.");
    closePending_ = true;
    return;
  }
  QMainWindow::closeEvent(event);
}

void TfrmMain::EndRequested() {
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    if (QApplication::activeModalWidget() == modal) break;
  }
  close();
}

void TfrmMain::SaveOnEveryEnd() {
  static const bool registered = std::atexit(SaveAtExit) == 0;
  Q_UNUSED(registered);
#ifdef Q_OS_UNIX
  if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    // Sent by a logout, a service manager or a terminal: nobody waits to click a box, and
    // a SIGKILL may follow. Failures to save are said on stderr and in the history.
    if (!endingUnattended_) {
      endingUnattended_ = true;
      SetDialogAnswerer(&UnattendedAnswers());
    }
    EndRequested();
  });
  struct sigaction action {};
  action.sa_handler = WriteSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
#endif
}

void TfrmMain::SaveEverything() {
  // Before the first show nothing was loaded: writing would put the defaults over the settings.
  if (!shown_) return;
  FormHide();
  if (frmGames) frmGames->SaveCacheFile();
}

void TfrmMain::KeepToolBarsWhole() {
  // A font wider than the designed one would push tool buttons into a bar's overflow menu: each
  // host panel is kept large enough for its pane's bars, and the splitters and the window's
  // smallest size follow from that.
  layout()->activate();
  for (TfrmQuelmPane* pane : PaneList) {
    QWidget* host = pane->HostPanel();
    host->setMinimumSize(host->minimumSize().expandedTo(pane->ToolBarsMinimumSize()));
  }
  FixFirst(pnlTop, 408, rows->width());
  FixFirst(Panel1, 144, rows->width());
  FixFirst(pnlRow3, 158, rows->width());
  layout()->activate();
}

void TfrmMain::showEvent(QShowEvent* event) {
  // The panes have had their show events already: children become visible first.
  QMainWindow::showEvent(event);
  if (!shown_ && !event->spontaneous()) {
    shown_ = true;
    FormShow();
  }
}

void TfrmMain::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // Minimising is a spontaneous hide; closing (and destruction) is not.
  if (shown_ && !event->spontaneous()) FormHide();
}

void TfrmMain::FormShow() {
  loadProblems_.clear();
  LoadOwnSettings();
  for (TfrmQuelmPane* pane : PaneList) {
    pane->OnStatusMessage = [this](MsgColour c, const QString& t) { StatusMessage(c, t); };
    pane->OnStatusDetail = [this](MsgColour c, const QString& t) {
      LogStatusMessage(t);
      if (frmMessages) frmMessages->KeepMessage(c, t);
    };
    try {
      pane->LoadSettings(*RegSettings);
    } catch (const std::exception& e) {
      if (!loadProblems_.contains(ErrorText(e))) loadProblems_ << ErrorText(e);
    }
  }
  // Values that could not be read: each said once, in the history and in one box.
  for (const QString& text : loadProblems_) StatusMessage(clMsgError, text);
  if (!loadProblems_.isEmpty()) ErrorBox(this, loadProblems_.join('\n'));
  StatusMessage(clMsgBanner, QString("Quelmix ") + QUELMIX_VERSION_TEXT + " - Ready.");
  if (frmGames && frmGames->edtFilter) frmGames->edtFilter->setFocus();
  QTimer::singleShot(0, this, [this] { WriteWidgetGeometry(this); });
}

void TfrmMain::FormHide() {
  GuardedUi(this, [this] { SaveOwnSettings(); });
  for (TfrmQuelmPane* pane : PaneList) GuardedUi(this, [&] { pane->SaveSettings(*RegSettings); });
  GuardedUi(this, [this] { RegSettings->Flush(); });
}

void TfrmMain::FormDestroy() {
  // Each field is cleared as its pane goes, so that a message posted by a pane freed later
  // (its last words) is dropped rather than handed to a freed message pane.
  for (TfrmQuelmPane* pane : PaneList) {
    auto forget = [pane](auto*& field) {
      if (static_cast<TfrmQuelmPane*>(field) == pane) field = nullptr;
    };
    forget(frmDirectory);
    forget(frmGames);
    forget(frmMessages);
    forget(frmEmulator);
    forget(frmExchangerTalk);
    forget(frmMultiBuild);
    delete pane;
  }
  PaneList.clear();
  RegSettings.reset();
}

void TfrmMain::LoadOwnSettings() {
  // Each value on its own: one that cannot be read keeps its default (and stays in the file as
  // it is), is reported once, and the others load.
  const TRegIniFile& s = *RegSettings;
  const auto read = [this](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      const QString text = ErrorText(e);
      if (!loadProblems_.contains(text)) loadProblems_ << text;
    }
  };
  QRect g = geometry();
  read([&] { g.moveLeft(s.ReadInteger("WINDOWPOS", "LEFT", g.left())); });
  setGeometry(g);
  read([&] { g.moveTop(s.ReadInteger("WINDOWPOS", "TOP", g.top())); });
  setGeometry(g);
  read([&] { g.setWidth(s.ReadInteger("WINDOWPOS", "WIDTH", g.width())); });
  setGeometry(g);
  read([&] { g.setHeight(s.ReadInteger("WINDOWPOS", "HEIGHT", g.height())); });
  setGeometry(g);

  read([&] { WindowsNTPatch1->setChecked(s.ReadBool("SETTINGS", "WINDOWSNTPATCH", false)); });
  Options().WindowsNTPatch = WindowsNTPatch1->isChecked();
  read([&] { LockComments1->setChecked(s.ReadBool("SETTINGS", "LOCKCOMMENTS", false)); });
  ApplyCommentLock();
  read([&] { Options().EmulatorFileName = s.ReadString("SETTINGS", "EMULATOR", QString()); });
  read([&] { storedPortBase_ = static_cast<std::uint16_t>(s.ReadInteger("SETTINGS", "PORT", kLpt1Base) & 0xFFFF); });
  if (!Options().ForcedFromCommandLine) Options().PortBase = storedPortBase_;
  ShowPortChoice();
  read([&] { Options().EmulatorIncludeQuotes = s.ReadBool("SETTINGS", "EMULATORINCLUDEQUOTES", true); });
  read([&] { storedGBPack_ = s.ReadString("SETTINGS", "GBPack", QString()); });
  if (!Options().GBPackFromCommandLine) Options().GBPackFileName = storedGBPack_;
  read([&] { Options().DatFileName = s.ReadString("SETTINGS", "DAT", QString()); });
  read([&] { storedSimulator_ = s.ReadBool("SETTINGS", "SIMULATOR", false); });
  if (!Options().ForcedFromCommandLine) Options().UseSimulator = storedSimulator_;
  ShowPortChoice();
  const QRect stored = geometry();
  KeepOnScreen(*this);
  if (geometry() != stored) {
    storedPlacement_ = stored;
    keptPlacement_ = geometry();
  }
}

void TfrmMain::SaveOwnSettings() {
  TRegIniFile& s = *RegSettings;
  // A placement taken from another screen stays stored for the day that screen is back.
  const QRect g = !keptPlacement_.isNull() && geometry() == keptPlacement_ ? storedPlacement_ : geometry();
  s.WriteInteger("WINDOWPOS", "LEFT", g.left());
  s.WriteInteger("WINDOWPOS", "TOP", g.top());
  s.WriteInteger("WINDOWPOS", "WIDTH", g.width());
  s.WriteInteger("WINDOWPOS", "HEIGHT", g.height());
  s.WriteBool("SETTINGS", "WINDOWSNTPATCH", WindowsNTPatch1->isChecked());
  s.WriteBool("SETTINGS", "LOCKCOMMENTS", LockComments1->isChecked());
  s.WriteString("SETTINGS", "EMULATOR", Options().EmulatorFileName);
  // A port chosen on the command line is for this run only; the stored choice stays.
  const bool forced = Options().ForcedFromCommandLine;
  s.WriteInteger("SETTINGS", "PORT", forced ? storedPortBase_ : Options().PortBase);
  s.WriteBool("SETTINGS", "EMULATORINCLUDEQUOTES", Options().EmulatorIncludeQuotes);
  s.WriteString("SETTINGS", "GBPack", Options().GBPackFromCommandLine ? storedGBPack_ : Options().GBPackFileName);
  s.WriteString("SETTINGS", "DAT", Options().DatFileName);
  s.WriteBool("SETTINGS", "SIMULATOR", forced ? storedSimulator_ : Options().UseSimulator);
}

void TfrmMain::StatusMessage(MsgColour colour, const QString& text) {
  LogStatusMessage(text);
  if (frmMessages) frmMessages->AddMessage(colour, text);
}

void TfrmMain::executeRefreshGameList() {
  if (frmGames && frmDirectory) frmGames->ReadDirectory(frmDirectory->GetDirectory());
}

void TfrmMain::ShowPortChoice() {
  const SharedOptions& o = Options();
  const bool base = !o.UseSimulator && o.PortDevice.isEmpty();  // a device named on the command line: neither
  LPT1->setChecked(base && o.PortBase == kLpt1Base);
  LPT2->setChecked(base && o.PortBase == kLpt2Base);
  SimulatedProgrammer1->setChecked(o.UseSimulator);
  for (QAction* item : ParportItems) item->setChecked(!o.UseSimulator && o.PortBase == item->data().toUInt());
}

void TfrmMain::ApplyCommentLock() {
  if (frmGames && frmGames->comComment) frmGames->comComment->setEnabled(!LockComments1->isChecked());
}

// The items that press a pane's tool button do nothing else.
void TfrmMain::CheckForGBExchanger1Click() { PressButton(frmExchangerTalk, "tbtnCheckCard"); }
void TfrmMain::PCtoGBExchanger1Click() { PressButton(frmExchangerTalk, "tbtnLoadSram"); }
void TfrmMain::GBExchangertoPC1Click() { PressButton(frmExchangerTalk, "tbtnSaveSRAM"); }
void TfrmMain::FlashRomFromPC1Click() { PressButton(frmExchangerTalk, "tbtnRomOpen"); }
void TfrmMain::BackupRomToPC1Click() { PressButton(frmExchangerTalk, "tbtnRomSave"); }
void TfrmMain::Refresh1Click() { PressButton(frmDirectory, "tbtnRefresh"); }

void TfrmMain::OpenFolder1Click() {
  if (!frmDirectory) return;
  const QString folder = AskFolder(this, "Open Folder", frmDirectory->GetDirectory());
  if (!folder.isEmpty()) frmDirectory->ReadFolder(folder);
}

// A close like the window's own: settings and comments are written, and a write to the card
// is waited for.
void TfrmMain::Quit1Click() { close(); }
void TfrmMain::BuildandFlash1Click() { PressButton(frmMultiBuild, "tbtnFlash"); }
void TfrmMain::BuildtoFile1Click() { PressButton(frmMultiBuild, "tbtnBuild"); }
void TfrmMain::RemoveRom1Click() { PressButton(frmMultiBuild, "tbtnRemove"); }
void TfrmMain::Opengamelist1Click() { PressButton(frmMultiBuild, "tbtnOpenGameList"); }
void TfrmMain::Savegamelist1Click() { PressButton(frmMultiBuild, "tbtnSaveList"); }
void TfrmMain::New1Click() { PressButton(frmMultiBuild, "tbnNew"); }

// The cartridge pane posts the start and result lines of both erases.
void TfrmMain::FlashRom1Click() {
  if (frmExchangerTalk) frmExchangerTalk->FlashRom1Click();
}
void TfrmMain::SRAM1Click() {
  if (frmExchangerTalk) frmExchangerTalk->SRAM1Click();
}

void TfrmMain::ROMInformation1Click() {
  const std::vector<DraggedGame> selected = frmGames ? frmGames->SelectedGames() : std::vector<DraggedGame>{};
  if (selected.empty()) {
    InfoBox(this, "Select a game in the game list first.");
    return;
  }
  ShowRomInformation(this, selected.front().caption, selected.front().path, Options().DatFileName);
}

void TfrmMain::ClearCacle1Click() {
  if (AskYesNo(this, kClearCacheWarning, true) && frmGames) frmGames->ClearCacheAndReread();
}

void TfrmMain::WindowsNTPatch1Click() { Options().WindowsNTPatch = WindowsNTPatch1->isChecked(); }

void TfrmMain::LockComments1Click() { ApplyCommentLock(); }

void TfrmMain::EmulatorFilename1Click() {
  const QString path = QDir::toNativeSeparators(RunFileDialog(this, openDialogEmulator()));
  if (path.isEmpty()) return;
  Options().EmulatorFileName = path;
  Options().EmulatorIncludeQuotes = AskYesNo(this, kQuotesQuestion);
  StatusMessage(clMsgProgress, "Emulator changed to " + path + ".");
}

void TfrmMain::GameMenuFilename1Click() {
  const QString path = QDir::toNativeSeparators(RunFileDialog(this, openDialogGBPack()));
  if (path.isEmpty()) return;
  Options().GBPackFileName = path;
  Options().GBPackFromCommandLine = false;  // the user's pick is what gets stored
}

// A list that does not read keeps the one chosen before.
void TfrmMain::KnownGoodList1Click() {
  static const FileDialogSpec spec{"Choose a known-good list.", "DAT Files (*.DAT;*.XML)|*.DAT;*.XML|All Files (*.*)|*.*",
                                   "DAT", false, false, true};
  const QString path = RunFileDialog(this, spec);
  if (path.isEmpty()) return;
  GuardedUi(this, [&] {
    const KnownDumps list = KnownDumps::Load(path);
    Options().DatFileName = path;
    StatusMessage(clMsgProgress,
                  "Known-good list: " + path + " (" + QString::number(qulonglong(list.Count())) + " dumps).");
  });
}

// Serves the whole port group; the clicked item is already ticked and the others unticked.
void TfrmMain::LPT1Click() {
  SharedOptions& o = Options();
  o.ForcedFromCommandLine = false;  // the user's pick is what gets stored
  o.PortDevice.clear();
  if (LPT1->isChecked()) o.PortBase = kLpt1Base;
  if (LPT2->isChecked()) o.PortBase = kLpt2Base;
  for (QAction* item : ParportItems)
    if (item->isChecked()) o.PortBase = std::uint16_t(item->data().toUInt());
  o.UseSimulator = SimulatedProgrammer1->isChecked();
}

void TfrmMain::OtherBaseAddress1Click() {
  SharedOptions& o = Options();
  const QString answer = AskText(this, kOtherBaseLabel, QString::number(o.PortBase, 16).toUpper()).trimmed();
  if (answer.isEmpty()) return;
  QString digits = answer;
  if (digits.startsWith("0x", Qt::CaseInsensitive)) digits = digits.mid(2);
  bool ok = false;
  const uint base = digits.toUInt(&ok, 16);
  // The five registers from the base must lie inside the 64 KB I/O space.
  if (!ok || base == 0 || base + 4 > 0xFFFF) {
    ErrorBox(this, answer + " is not a parallel port base address. Give it in hexadecimal, such as DC00.");
    return;
  }
  o.ForcedFromCommandLine = false;
  o.PortBase = std::uint16_t(base);
  o.UseSimulator = false;
  ShowPortChoice();
  StatusMessage(clMsgProgress, "Port base address set to " + QString::number(base, 16).toUpper() + ".");
}

void TfrmMain::MessageHistory1Click() {
  if (frmMessages) ShowMessageHistory(*frmMessages, this);
}

void TfrmMain::About1Click() {
  TfrmAboutBox box(this);  // freed when it closes, whichever way
  box.exec();
}

}  // namespace quelmix
