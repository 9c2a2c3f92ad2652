#include "gui/main/MainWindow.h"

#include "gui/panes/RomInformationDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QFrame>
#include <QHideEvent>
#include <QKeySequence>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSessionManager>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/common/AppPaths.h"
#include "core/common/LocalFiles.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/GameDrag.h"
#include "gui/kit/GameDrop.h"
#include "gui/kit/Icons.h"
#include "gui/kit/WindowPlacement.h"
#include "core/common/SettingsFile.h"
#include "core/common/SharedOptions.h"
#include "core/common/WholeFile.h"
#include "gui/panes/MessagesPaneHistory.h"
#include "gui/main/AboutBox.h"
#include "gui/panes/MessagesPane.h"
#include "gui/kit/Pane.h"
#include "core/cart/CartSession.h"
#include "link/HexText.h"
#include "core/cart/KnownDumps.h"
#include "gui/panes/CartridgePane.h"
#include "link/port/PortFactory.h"
#include "gui/panes/EmulatorPane.h"
#include "gui/panes/DirectoryPane.h"
#include "gui/panes/GameListPane.h"
#include "core/library/GameListModel.h"
#include "gui/panes/MultiGamePane.h"

namespace quelmix {

namespace {
// The window the exit handler saves and an unattended box reports to; null once it is gone.
MainWindow* g_main = nullptr;

constexpr int kDesignedLeft = 268;
constexpr int kDesignedTop = 249;
constexpr int kDesignedWidth = 600;
constexpr int kDesignedHeight = 452;
constexpr int kSplitterWidth = 3;
// The designed widths of the rows' left panels and the heights of the top and bottom rows.
constexpr int kDesignedCartridge = 408;
constexpr int kDesignedDirectory = 144;
constexpr int kDesignedEmulator = 158;
constexpr int kDesignedTopRow = 89;
constexpr int kDesignedBottomRow = 161;
// The smallest a splitter bar may squeeze a host panel.
constexpr int kMinPanelSize = 30;
constexpr std::uint16_t kLpt1Base = 0x378;
#ifdef Q_OS_WIN
constexpr char kDirectIoFirstCaption[] = "Windows N&T Patch";
#else
// The option means the same here, in the words of this system.
constexpr char kDirectIoFirstCaption[] = "Direct Port I/O &First";
#endif
constexpr char kDirectIoFirstTip[] =
    "On Linux: reach the port registers directly (ioperm, needs CAP_SYS_RAWIO) before trying ppdev.";
constexpr char kOtherBaseLabel[] = "Base address of the parallel port, in hexadecimal (such as DC00):";
constexpr std::uint16_t kLpt2Base = 0x278;

QFrame* hostPanel(QSplitter* row, const char* name) {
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

QSplitter* row(Qt::Orientation o, QWidget* parent, const char* name) {
  auto* s = new QSplitter(o, parent);
  s->setObjectName(name);
  s->setHandleWidth(kSplitterWidth);
  s->setChildrenCollapsible(false);
  return s;
}

// The fixed first widget keeps its size when the row grows or shrinks; the second fills.
void fixFirst(QSplitter* row, int first, int total) {
  row->setStretchFactor(0, 0);
  row->setStretchFactor(1, 1);
  row->setSizes({first, total - first - kSplitterWidth});
}

// Performs the click of a pane's tool button, with exactly the effect of the user's click;
// nothing when the pane has no such button.
void pressButton(QWidget* pane, const char* name) {
  if (!pane) return;
  if (auto* button = pane->findChild<QAbstractButton*>(name)) button->click();
}

const QString kClearCacheWarning =
    "Are you sure that you want to clear the cache? this will lose all your comments and cause game "
    "information to be re-read.";
[[maybe_unused]] const QString kQuotesQuestion =
    "Does the emulator you have chosen need to have the rom filename enclosed in quotes? If you are "
    "using DBoy it does, if you are using VGB it doesnt.";
// Hooks for driving the whole program from outside (the end-to-end test under a real X server):
// QUELMIX_MESSAGE_LOG=FILE appends every status message to FILE, one line each, as it is posted;
// QUELMIX_E2E_GEOMETRY=FILE writes the window's X id ("window ID") and "objectName x y width
// height" (screen coordinates) of every named visible widget of the window (a group box with its
// caption after them), and of the rows its lists show ("lviewGames#0 x y width height GAME NAME"),
// once it is shown and laid out.
void logStatusMessage(const QString& text) {
  static const QString file = qEnvironmentVariable("QUELMIX_MESSAGE_LOG");
  if (file.isEmpty()) return;
  QFile log(file);
  if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) log.write(text.toUtf8() + '\n');
}

void writeWidgetGeometry(const QWidget* window) {
  const QString file = qEnvironmentVariable("QUELMIX_E2E_GEOMETRY");
  if (file.isEmpty()) return;
  QByteArray out = "window " + QByteArray::number(quint64(window->winId())) + "\n";
  auto line = [&out](const QString& name, QPoint at, QSize size) {
    out += QString("%1 %2 %3 %4 %5\n").arg(name).arg(at.x()).arg(at.y()).arg(size.width()).arg(size.height()).toUtf8();
  };
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || !w->isVisible()) continue;
    line(w->objectName(), w->mapToGlobal(QPoint(0, 0)), w->size());
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
      out.chop(1);
      out += " " + box->title().toUtf8() + "\n";
    }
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
  writeWholeFile(file, out);
}

// The file with links and dots resolved, names that are not UTF-8 too (Qt cannot find those);
// empty when there is no such file.
QString canonicalLocalPath(const QString& path) {
#ifdef Q_OS_UNIX
  char* real = ::realpath(encodeLocalName(path).constData(), nullptr);
  if (!real) return QString();
  const QString canonical = decodeLocalName(real);
  std::free(real);
  return canonical;
#else
  return QFileInfo(path).canonicalFilePath();
#endif
}

// With the display gone no box can be shown: what a box would say goes to the error stream.
class NoBoxes : public DialogAnswerer {
public:
  void messageBox(Kind, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
  bool yesNo(const QString&) override { return false; }
  QString fileName(const FileDialogSpec&) override { return QString(); }
};

// A close that nobody watches (a signal, the desktop session ending) must not wait for a click:
// what a box would say goes to the error stream and the message history instead.
class Unattended : public DialogAnswerer {
public:
  void messageBox(Kind, const QString& text) override {
    std::fprintf(stderr, "quelmix: %s\n", qPrintable(text));
    std::fflush(stderr);
    if (MainWindow* window = g_main) window->statusMessage(kMessageError, text);
  }
  bool yesNo(const QString&) override { return false; }
  QString fileName(const FileDialogSpec&) override { return QString(); }
};

Unattended& unattendedAnswers() {
  static Unattended answers;
  return answers;
}

// The window system's library ends the process with exit() when the connection to the display
// breaks (the X server went away with the session): the window is still up then, unsaved.
void saveAtExit() {
  MainWindow* window = g_main;
  if (!window || !window->isVisible()) return;
  NoBoxes noBoxes;
  setDialogAnswerer(&noBoxes);
  window->saveEverything();
  setDialogAnswerer(nullptr);
}

#ifdef Q_OS_UNIX
// A signal handler may only write to a pipe; the window reads it on the UI thread.
int g_signalPipe[2] = {-1, -1};

extern "C" void writeSignalToPipe(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}
#endif

}  // namespace

const FileDialogSpec& MainWindow::emulatorDialog() {
  static const FileDialogSpec spec{"Select File To Be Used For Gameboy Emulation",
                                   "Exe Files (*.EXE)|*.EXE|All Files (*.*)|*.*",
                                   ".exe",
                                   false,
                                   false,
                                   true};
  return spec;
}

const FileDialogSpec& MainWindow::gbPackDialog() {
  static const FileDialogSpec spec{"Locate GBPack menu program.", "All Files (*.*)|*.*", "*", false, false, true};
  return spec;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  g_main = this;
  setObjectName("frmMain");
  QCoreApplication::processEvents();
  setWindowTitle(QString("Quelmix ") + "(" + QUELMIX_VERSION_TEXT + ")");
  setWindowIcon(programIcon());
  setAcceptDrops(true);
  buildLayout();
  showPortChoice();
  createPanes();
  connectPanes();
  keepToolBarsWhole();
  fitFirstStart();
  settings_ = std::make_unique<SettingsFile>(AppPaths::settingsFile());
  // The desktop asks before a logout; the X connection may be gone before any close.
  // Nobody is there to answer a box then.
  const auto saveUnattended = [this](QSessionManager&) {
    if (!endingUnattended_) setDialogAnswerer(&unattendedAnswers());
    saveEverything();
    if (!endingUnattended_) setDialogAnswerer(nullptr);
  };
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, saveUnattended);
  connect(qGuiApp, &QGuiApplication::saveStateRequest, this, saveUnattended);
}

MainWindow::~MainWindow() {
  // Destroying the window hides it first: the settings are written while every pane exists.
  if (shown_ && isVisible()) saveSettings();
  freePanes();
  if (endingUnattended_) setDialogAnswerer(nullptr);
  if (g_main == this) g_main = nullptr;
}

void MainWindow::buildLayout() {
  setFont(QFont("MS Sans Serif", 8));
  rows_ = row(Qt::Vertical, this, "rows");
  topRow_ = row(Qt::Horizontal, rows_, "pnlTop");
  middleRow_ = row(Qt::Horizontal, rows_, "Panel1");
  bottomRow_ = row(Qt::Horizontal, rows_, "pnlRow3");
  rows_->addWidget(topRow_);
  rows_->addWidget(middleRow_);
  rows_->addWidget(bottomRow_);
  cartridgeHost_ = hostPanel(topRow_, "pnlExchangerTalk");
  messagesHost_ = hostPanel(topRow_, "pnlMessages");
  directoryHost_ = hostPanel(middleRow_, "pnlDirectory");
  gamesHost_ = hostPanel(middleRow_, "pnlGames");
  emulatorHost_ = hostPanel(bottomRow_, "pnlEmulator");
  multiGameHost_ = hostPanel(bottomRow_, "pnlMultiBuild");
  rows_->handle(1)->setObjectName("Splitter1");
  rows_->handle(2)->setObjectName("Splitter4");
  topRow_->handle(1)->setObjectName("Splitter2");
  middleRow_->handle(1)->setObjectName("Splitter3");
  bottomRow_->handle(1)->setObjectName("Splitter5");
  setCentralWidget(rows_);
  buildMenu();

  setGeometry(kDesignedLeft, kDesignedTop, kDesignedWidth, kDesignedHeight);
  // Lay the rows out at the designed size now, so that the splitters start from the designed
  // widths and heights rather than sharing out a default size when the window first shows.
  layout()->activate();
  fixFirst(topRow_, kDesignedCartridge, rows_->width());
  fixFirst(middleRow_, kDesignedDirectory, rows_->width());
  fixFirst(bottomRow_, kDesignedEmulator, rows_->width());
  // Top and bottom rows keep their heights; the middle row takes what is left.
  rows_->setStretchFactor(0, 0);
  rows_->setStretchFactor(1, 1);
  rows_->setStretchFactor(2, 0);
  rows_->setSizes({kDesignedTopRow, rows_->height() - kDesignedTopRow - kDesignedBottomRow - 2 * kSplitterWidth,
                   kDesignedBottomRow});
}

QAction* MainWindow::item(QMenu* menu, const char* name, const QString& caption, void (MainWindow::*handler)()) {
  auto* action = menu->addAction(caption);
  action->setObjectName(name);
  if (handler)
    connect(action, &QAction::triggered, this,
            [this, handler] { guardedUi(this, [this, handler] { (this->*handler)(); }); });
  return action;
}

void MainWindow::buildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  // A menu on the bar or a submenu; the item that opens it carries the same name.
  auto menu = [](auto* parent, const char* name, const QString& caption) {
    QMenu* m = parent->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
  };

  QMenu* exchanger = menu(bar, "SRAMManager1", "GB E&xchanger");
  item(exchanger, "CheckForGBExchanger1", "Chec&k For GBExchanger", &MainWindow::checkCard);
  item(exchanger, "PCtoGBExchanger1", "SRAM &PC to GBExchanger", &MainWindow::loadSram);
  item(exchanger, "GBExchangertoPC1", "SRAM &GBExchanger to PC", &MainWindow::saveSram);
  item(exchanger, "FlashRomFromPC1", "&Flash Rom From PC", &MainWindow::flashRomFromFile);
  item(exchanger, "BackupRomToPC1", "&Backup Rom To PC", &MainWindow::backupRomToFile);
  QMenu* erase = menu(exchanger, "Erase1", "&Erase");
  item(erase, "FlashRom1", "F&lash Rom", &MainWindow::eraseFlash);
  item(erase, "SRAM1", "&SRAM", &MainWindow::eraseSram);
  exchanger->addSeparator()->setObjectName("N1");
  item(exchanger, "Quit1", "&Quit", &MainWindow::quit)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* directory = menu(bar, "Directory1", "&Directory");
  item(directory, "Refresh1", "&Refresh", &MainWindow::refreshDirectory);
  item(directory, "OpenFolder1", "&Open Folder...", &MainWindow::openFolder)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));

  QMenu* games = menu(bar, "Games1", "&Games");
  item(games, "ClearCacle1", "C&lear Cache", &MainWindow::clearCache);
  item(games, "ROMInformation1", "ROM &Information...", &MainWindow::showSelectedRomInformation);

  QMenu* multiBuild = menu(bar, "MultiBuild1", "&Multi Build");
  item(multiBuild, "BuildandFlash1", "Build and &Flash", &MainWindow::buildAndFlash);
  item(multiBuild, "BuildtoFile1", "Build to Fi&le", &MainWindow::buildToFile);
  item(multiBuild, "RemoveRom1", "&Remove Rom", &MainWindow::removeRom);
  item(multiBuild, "Opengamelist1", "&Open Game List", &MainWindow::openGameList);
  item(multiBuild, "Savegamelist1", "&Save Game List", &MainWindow::saveGameList);
  item(multiBuild, "New1", "Ne&w", &MainWindow::newGameList);

  QMenu* optionsMenu = menu(bar, "Options1", "&Options");
  directIoFirstItem_ = item(optionsMenu, "WindowsNTPatch1", kDirectIoFirstCaption, &MainWindow::applyDirectIoFirst);
  directIoFirstItem_->setCheckable(true);
#ifndef _WIN32
  // There is no GiveIO here; the nearest thing is the right to reach the port registers directly.
  directIoFirstItem_->setToolTip(kDirectIoFirstTip);
  optionsMenu->setToolTipsVisible(true);
#endif
  lockCommentsItem_ = item(optionsMenu, "LockComments1", "Lock &Comments", &MainWindow::applyCommentLock);
  lockCommentsItem_->setCheckable(true);
  item(optionsMenu, "EmulatorFilename1", "&Emulator Filename...", &MainWindow::chooseEmulator);
  item(optionsMenu, "GameMenuFilename1", "GBPac&k Filename...", &MainWindow::chooseGbPack);
  item(optionsMenu, "KnownGoodList1", "Known-&Good List...", &MainWindow::chooseKnownGoodList);
  QMenu* port = menu(optionsMenu, "Port1", "&Port");
  auto* portGroup = new QActionGroup(this);
  portGroup->setObjectName("PortGroup");
  // Exclusive: clicking the ticked item keeps it ticked. A stored base other than the two
  // ports ticks none, which only the program can do.
  portGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  lpt1Item_ = item(port, "LPT1", "LPT&1 (378)");
  lpt1Item_->setData(kLpt1Base);
  lpt2Item_ = item(port, "LPT2", "LPT &2 (278)");
  lpt2Item_->setData(kLpt2Base);
  for (const ParportInfo& parport : listParports()) {
    if (parport.base == kLpt1Base || parport.base == kLpt2Base) continue;  // LPT1 and LPT2 are there
    const QString name = "Parport" + QString::number(parport.number);
    QAction* action = item(port, name.toLatin1().constData(),
                           QString::fromStdString(parport.device) + " (" +
                               QString::fromStdString(hexDigits(parport.base, 1, HexCase::Upper)) + ")");
    action->setData(parport.base);
    parportItems_.push_back(action);
  }
  item(port, "OtherBaseAddress1", "Other base address...", &MainWindow::chooseOtherBaseAddress);
  simulatorItem_ = item(port, "SimulatedProgrammer1", "&Simulated programmer");
  std::vector<QAction*> radio{lpt1Item_, lpt2Item_, simulatorItem_};
  radio.insert(radio.end(), parportItems_.begin(), parportItems_.end());
  for (QAction* a : radio) {
    a->setCheckable(true);
    portGroup->addAction(a);
  }
  connect(portGroup, &QActionGroup::triggered, this,
          [this](QAction* chosen) { guardedUi(this, [this, chosen] { choosePort(chosen); }); });

  QMenu* help = menu(bar, "Help1", "&Help");
  item(help, "MessageHistory1", "Message &History...", &MainWindow::showMessages);
  item(help, "About1", "&About", &MainWindow::about);
}

void MainWindow::createPanes() {
  paneList.push_back(directoryPane = Pane::createDocked<DirectoryPane>(this, directoryHost_));
  paneList.push_back(gameListPane = Pane::createDocked<GameListPane>(this, gamesHost_));
  paneList.push_back(messagesPane = Pane::createDocked<MessagesPane>(this, messagesHost_));
  paneList.push_back(emulatorPane = Pane::createDocked<EmulatorPane>(this, emulatorHost_));
  paneList.push_back(cartridgePane = Pane::createDocked<CartridgePane>(this, cartridgeHost_));
  paneList.push_back(multiGamePane = Pane::createDocked<MultiGamePane>(this, multiGameHost_));
}

void MainWindow::connectPanes() {
  directoryPane->onRefreshGameList = [this] { readGameList(); };
  // The games' dialogs start in the folder the game list shows.
  const auto romFolder = [this] { return directoryPane ? directoryPane->directory() : QString(); };
  cartridgePane->romFolder = romFolder;
  multiGamePane->romFolder = romFolder;
  // The game list's drops and its menu do what a drop of its selection on these panes does.
  gameListPane->onDropOnCartridge = [this](QObject* source) {
    if (cartridgePane) cartridgePane->dropGames(source);
  };
  gameListPane->onDropOnEmulator = [this](QObject* source) {
    if (emulatorPane) emulatorPane->dropGames(source);
  };
  gameListPane->onDropOnMultiGame = [this](QObject* source) {
    if (multiGamePane) multiGamePane->dropGames(source);
  };
  multiGamePane->cartridgeBusy = [this] { return cartridgePane && cartridgePane->session().busy(); };
  multiGamePane->flashOnCartridge = [this](const QString& image, MultiGamePane::Poster post,
                                           std::function<void(bool)> done) {
    if (cartridgePane) cartridgePane->run(CartCommands::flashMultiRom(image), std::move(post), std::move(done));
  };
  connect(cartridgePane, &CartridgePane::operationFinished, this, [this] {
    if (!closePending_) return;
    closePending_ = false;
    endRequested();
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (cartridgePane && cartridgePane->session().changingCard()) {
    event->ignore();
    if (!closePending_) statusMessage(kMessageProgress, "The window closes when the cartridge operation ends.");
    closePending_ = true;
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::endRequested() {
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    if (QApplication::activeModalWidget() == modal) break;
  }
  close();
}

void MainWindow::saveOnEveryEnd() {
  static const bool registered = std::atexit(saveAtExit) == 0;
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
      setDialogAnswerer(&unattendedAnswers());
    }
    endRequested();
  });
  struct sigaction action {};
  action.sa_handler = writeSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
#endif
}

void MainWindow::saveEverything() {
  // Before the first show nothing was loaded: writing would put the defaults over the settings.
  if (!shown_) return;
  saveSettings();
  if (gameListPane) gameListPane->saveCacheFile();
}

void MainWindow::keepToolBarsWhole() {
  // A font wider than the designed one would push tool buttons into a bar's overflow menu: each
  // host panel is kept large enough for its pane's bars and the few rows its lists keep, and the
  // splitters and the window's smallest size follow from that.
  layout()->activate();
  for (Pane* pane : paneList) {
    QWidget* host = pane->hostPanel();
    host->setMinimumSize(host->minimumSize().expandedTo(pane->toolBarsMinimumSize()));
  }
}

void MainWindow::fitFirstStart() {
  // Grown past the designed size where this desktop's fonts need more: every caption, every tool
  // bar with all its items and the lists' rows whole, each left panel at its designed width or
  // more; never larger than the screen. A stored placement replaces this when the settings load.
  const QSize chrome = size() - rows_->size();
  const auto caption = [](QFrame* host) {
    Pane* pane = Pane::resizeHandlerOf(host);
    return std::max(pane->captionWidth(), pane->toolBarsMinimumSize(true).width());
  };
  const auto firstWidth = [&](QFrame* first, int designed) {
    return std::max({designed, first->minimumWidth(), caption(first)});
  };
  const auto rowWidth = [&](QFrame* first, QFrame* second, int designedFirst) {
    return firstWidth(first, designedFirst) + kSplitterWidth + std::max(second->minimumWidth(), caption(second));
  };
  const auto rowHeight = [](QFrame* first, QFrame* second, int designed) {
    return std::max({designed, first->minimumHeight(), second->minimumHeight()});
  };
  const int top = rowHeight(cartridgeHost_, messagesHost_, kDesignedTopRow);
  const int bottom = rowHeight(emulatorHost_, multiGameHost_, kDesignedBottomRow);
  const int designedMiddle =
      kDesignedHeight - chrome.height() - kDesignedTopRow - kDesignedBottomRow - 2 * kSplitterWidth;
  const int middle = rowHeight(directoryHost_, gamesHost_, designedMiddle);
  QSize wanted(std::max({kDesignedWidth, chrome.width() + rowWidth(cartridgeHost_, messagesHost_, kDesignedCartridge),
                         chrome.width() + rowWidth(directoryHost_, gamesHost_, kDesignedDirectory),
                         chrome.width() + rowWidth(emulatorHost_, multiGameHost_, kDesignedEmulator)}),
               std::max(kDesignedHeight, chrome.height() + top + middle + bottom + 2 * kSplitterWidth));
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    wanted = wanted.boundedTo(screen->availableGeometry().size());
  setGeometry(kDesignedLeft, kDesignedTop, wanted.width(), wanted.height());
  layout()->activate();
  fixFirst(topRow_, firstWidth(cartridgeHost_, kDesignedCartridge), rows_->width());
  fixFirst(middleRow_, firstWidth(directoryHost_, kDesignedDirectory), rows_->width());
  fixFirst(bottomRow_, firstWidth(emulatorHost_, kDesignedEmulator), rows_->width());
  rows_->setSizes({top, rows_->height() - top - bottom - 2 * kSplitterWidth, bottom});
  layout()->activate();
}

void MainWindow::showEvent(QShowEvent* event) {
  // The panes have had their show events already: children become visible first.
  QMainWindow::showEvent(event);
  if (!shown_ && !event->spontaneous()) {
    shown_ = true;
    firstShow();
  }
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // Minimising is a spontaneous hide; closing (and destruction) is not.
  if (shown_ && !event->spontaneous()) saveSettings();
}

void MainWindow::firstShow() {
  loadProblems_.clear();
  loadOwnSettings();
  for (Pane* pane : paneList) {
    pane->onStatusMessage = [this](MessageColour c, const QString& t) { statusMessage(c, t); };
    pane->onStatusDetail = [this](MessageColour c, const QString& t) {
      logStatusMessage(t);
      if (messagesPane) messagesPane->keepMessage(c, t);
    };
    try {
      pane->loadSettings(*settings_);
    } catch (const std::exception& e) {
      if (!loadProblems_.contains(errorText(e))) loadProblems_ << errorText(e);
    }
  }
  // Values that could not be read: each said once, in the history and in one box.
  for (const QString& text : loadProblems_) statusMessage(kMessageError, text);
  if (!loadProblems_.isEmpty()) errorBox(this, loadProblems_.join('\n'));
  statusMessage(kMessageBanner, QString("Quelmix ") + QUELMIX_VERSION_TEXT + " - Ready.");
  if (gameListPane) gameListPane->focusFilter();
  QTimer::singleShot(0, this, [this] { writeWidgetGeometry(this); });
}

void MainWindow::saveSettings() {
  guardedUi(this, [this] { saveOwnSettings(); });
  for (Pane* pane : paneList) guardedUi(this, [&] { pane->saveSettings(*settings_); });
  guardedUi(this, [this] { settings_->flush(); });
}

void MainWindow::freePanes() {
  // Each field is cleared as its pane goes, so that a message posted by a pane freed later
  // (its last words) is dropped rather than handed to a freed message pane.
  for (Pane* pane : paneList) {
    auto forget = [pane](auto*& field) {
      if (static_cast<Pane*>(field) == pane) field = nullptr;
    };
    forget(directoryPane);
    forget(gameListPane);
    forget(messagesPane);
    forget(emulatorPane);
    forget(cartridgePane);
    forget(multiGamePane);
    delete pane;
  }
  paneList.clear();
  settings_.reset();
}

void MainWindow::loadOwnSettings() {
  // Each value on its own: one that cannot be read keeps its default (and stays in the file as
  // it is), is reported once, and the others load.
  const SettingsFile& s = *settings_;
  const auto read = [this](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      const QString text = errorText(e);
      if (!loadProblems_.contains(text)) loadProblems_ << text;
    }
  };
  QRect g = geometry();
  read([&] { g.moveLeft(s.readInteger("WINDOWPOS", "LEFT", g.left())); });
  setGeometry(g);
  read([&] { g.moveTop(s.readInteger("WINDOWPOS", "TOP", g.top())); });
  setGeometry(g);
  read([&] { g.setWidth(s.readInteger("WINDOWPOS", "WIDTH", g.width())); });
  setGeometry(g);
  read([&] { g.setHeight(s.readInteger("WINDOWPOS", "HEIGHT", g.height())); });
  setGeometry(g);

  read([&] { directIoFirstItem_->setChecked(s.readBool("SETTINGS", "WINDOWSNTPATCH", false)); });
  options().directIoFirst = directIoFirstItem_->isChecked();
  read([&] { lockCommentsItem_->setChecked(s.readBool("SETTINGS", "LOCKCOMMENTS", false)); });
  applyCommentLock();
  read([&] { options().emulatorFileName = s.readString("SETTINGS", "EMULATOR", QString()); });
  read([&] { storedPortBase_ = static_cast<std::uint16_t>(s.readInteger("SETTINGS", "PORT", kLpt1Base) & 0xFFFF); });
  if (!options().forcedFromCommandLine) options().portBase = storedPortBase_;
  showPortChoice();
  read([&] { options().emulatorIncludeQuotes = s.readBool("SETTINGS", "EMULATORINCLUDEQUOTES", true); });
  read([&] { storedGBPack_ = s.readString("SETTINGS", "GBPack", QString()); });
  if (!options().gbPackFromCommandLine) options().gbPackFileName = storedGBPack_;
  read([&] { options().datFileName = s.readString("SETTINGS", "DAT", QString()); });
  read([&] { storedSimulator_ = s.readBool("SETTINGS", "SIMULATOR", false); });
  if (!options().forcedFromCommandLine) options().useSimulator = storedSimulator_;
  showPortChoice();
  // As read: a size below the window's smallest is taken up to it, and written back as it was.
  const QRect stored = g;
  keepOnScreen(*this);
  if (geometry() != stored) {
    storedPlacement_ = stored;
    keptPlacement_ = geometry();
  }
}

void MainWindow::saveOwnSettings() {
  SettingsFile& s = *settings_;
  // A placement taken from another screen stays stored for the day that screen is back.
  const QRect g = !keptPlacement_.isNull() && geometry() == keptPlacement_ ? storedPlacement_ : geometry();
  s.writeInteger("WINDOWPOS", "LEFT", g.left());
  s.writeInteger("WINDOWPOS", "TOP", g.top());
  s.writeInteger("WINDOWPOS", "WIDTH", g.width());
  s.writeInteger("WINDOWPOS", "HEIGHT", g.height());
  s.writeBool("SETTINGS", "WINDOWSNTPATCH", directIoFirstItem_->isChecked());
  s.writeBool("SETTINGS", "LOCKCOMMENTS", lockCommentsItem_->isChecked());
  s.writeString("SETTINGS", "EMULATOR", options().emulatorFileName);
  // A port chosen on the command line is for this run only; the stored choice stays.
  const bool forced = options().forcedFromCommandLine;
  s.writeInteger("SETTINGS", "PORT", forced ? storedPortBase_ : options().portBase);
  s.writeBool("SETTINGS", "EMULATORINCLUDEQUOTES", options().emulatorIncludeQuotes);
  s.writeString("SETTINGS", "GBPack", options().gbPackFromCommandLine ? storedGBPack_ : options().gbPackFileName);
  s.writeString("SETTINGS", "DAT", options().datFileName);
  s.writeBool("SETTINGS", "SIMULATOR", forced ? storedSimulator_ : options().useSimulator);
}

void MainWindow::statusMessage(MessageColour colour, const QString& text) {
  logStatusMessage(text);
  if (messagesPane) messagesPane->addMessage(colour, text);
}

void MainWindow::readGameList() {
  if (gameListPane && directoryPane) gameListPane->readDirectory(directoryPane->directory());
}

void MainWindow::showPortChoice() {
  const SharedOptions& o = options();
  const bool base = !o.useSimulator && o.portDevice.isEmpty();  // a device named on the command line: neither
  lpt1Item_->setChecked(base && o.portBase == kLpt1Base);
  lpt2Item_->setChecked(base && o.portBase == kLpt2Base);
  simulatorItem_->setChecked(o.useSimulator);
  for (QAction* item : parportItems_) item->setChecked(!o.useSimulator && o.portBase == item->data().toUInt());
}

void MainWindow::applyCommentLock() {
  if (gameListPane) gameListPane->setCommentsLocked(lockCommentsItem_->isChecked());
}

// The items that press a pane's tool button do nothing else.
void MainWindow::checkCard() { pressButton(cartridgePane, "tbtnCheckCard"); }
void MainWindow::loadSram() { pressButton(cartridgePane, "tbtnLoadSram"); }
void MainWindow::saveSram() { pressButton(cartridgePane, "tbtnSaveSRAM"); }
void MainWindow::flashRomFromFile() { pressButton(cartridgePane, "tbtnRomOpen"); }
void MainWindow::backupRomToFile() { pressButton(cartridgePane, "tbtnRomSave"); }
void MainWindow::refreshDirectory() { pressButton(directoryPane, "tbtnRefresh"); }

void MainWindow::openFolder() {
  if (!directoryPane) return;
  const QString folder = askFolder(this, "Open Folder", directoryPane->directory());
  if (!folder.isEmpty()) directoryPane->readFolder(folder);
}

// A close like the window's own: settings and comments are written, and a write to the card
// is waited for.
void MainWindow::quit() { close(); }
void MainWindow::buildAndFlash() { pressButton(multiGamePane, "tbtnFlash"); }
void MainWindow::buildToFile() { pressButton(multiGamePane, "tbtnBuild"); }
void MainWindow::removeRom() { pressButton(multiGamePane, "tbtnRemove"); }
void MainWindow::openGameList() { pressButton(multiGamePane, "tbtnOpenGameList"); }
void MainWindow::saveGameList() { pressButton(multiGamePane, "tbtnSaveList"); }
void MainWindow::newGameList() { pressButton(multiGamePane, "tbnNew"); }

// The cartridge pane posts the start and result lines of both erases.
void MainWindow::eraseFlash() {
  if (cartridgePane) cartridgePane->session().run(CartCommands::eraseFlashRom());
}
void MainWindow::eraseSram() {
  if (cartridgePane) cartridgePane->eraseSram();
}

void MainWindow::showSelectedRomInformation() {
  const std::vector<DraggedGame> selected = gameListPane ? gameListPane->selectedGames() : std::vector<DraggedGame>{};
  if (selected.empty()) {
    infoBox(this, "Select a game in the game list first.");
    return;
  }
  showRomInformation(this, selected.front().caption, selected.front().path, options().datFileName);
}

void MainWindow::clearCache() {
  if (askYesNo(this, kClearCacheWarning, true) && gameListPane) gameListPane->clearCacheAndReread();
}

void MainWindow::applyDirectIoFirst() { options().directIoFirst = directIoFirstItem_->isChecked(); }

// A program's dialog opens where the program chosen now is, with its name filled in; with none
// chosen yet, in the ROM folder.
FileDialogSpec MainWindow::startingAt(FileDialogSpec spec, const QString& current) const {
  const QFileInfo chosen(current);
  if (!current.isEmpty() && chosen.absoluteDir().exists()) {
    spec.folder = chosen.absolutePath();
    spec.name = chosen.fileName();
  } else if (directoryPane) {
    spec.folder = directoryPane->directory();
  }
  return spec;
}

void MainWindow::chooseEmulator() {
  const QString path =
      QDir::toNativeSeparators(runFileDialog(this, startingAt(emulatorDialog(), options().emulatorFileName)));
  if (path.isEmpty()) return;
  options().emulatorFileName = path;
#ifdef Q_OS_WIN
  options().emulatorIncludeQuotes = askYesNo(this, kQuotesQuestion);
#endif
  // Elsewhere the name goes to the emulator as one argument whatever the answer: nothing to ask,
  // and the stored answer stays as it was.
  statusMessage(kMessageProgress, "Emulator changed to " + path + ".");
}

void MainWindow::chooseGbPack() {
  const QString path =
      QDir::toNativeSeparators(runFileDialog(this, startingAt(gbPackDialog(), options().gbPackFileName)));
  if (path.isEmpty()) return;
  options().gbPackFileName = path;
  options().gbPackFromCommandLine = false;  // the user's pick is what gets stored
}

// A list that does not read keeps the one chosen before.
void MainWindow::chooseKnownGoodList() {
  static const FileDialogSpec spec{"Choose a known-good list.",
                                   "DAT Files (*.DAT;*.XML)|*.DAT;*.XML|All Files (*.*)|*.*",
                                   "DAT",
                                   false,
                                   false,
                                   true};
  const QString path = runFileDialog(this, spec);
  if (path.isEmpty()) return;
  guardedUi(this, [&] {
    const KnownDumps list = KnownDumps::load(path);
    options().datFileName = path;
    statusMessage(kMessageProgress,
                  "Known-good list: " + path + " (" + QString::number(qulonglong(list.count())) + " dumps).");
  });
}

// The clicked item is already ticked and the others unticked. The simulator keeps the base.
void MainWindow::choosePort(QAction* item) {
  SharedOptions& o = options();
  o.forcedFromCommandLine = false;  // the user's pick is what gets stored
  o.portDevice.clear();
  o.useSimulator = item == simulatorItem_;
  if (!o.useSimulator) o.portBase = std::uint16_t(item->data().toUInt());
  if (cartridgePane) cartridgePane->showPortChoice();
}

void MainWindow::chooseOtherBaseAddress() {
  SharedOptions& o = options();
  const QString answer =
      askText(this, kOtherBaseLabel, QString::fromStdString(hexDigits(o.portBase, 1, HexCase::Upper))).trimmed();
  if (answer.isEmpty()) return;
  QString digits = answer;
  if (digits.startsWith("0x", Qt::CaseInsensitive)) digits = digits.mid(2);
  bool ok = false;
  const uint base = digits.toUInt(&ok, 16);
  // The five registers from the base must lie inside the 64 KB I/O space.
  if (!ok || base == 0 || base + 4 > 0xFFFF) {
    errorBox(this, answer + " is not a parallel port base address. Give it in hexadecimal, such as DC00.");
    return;
  }
  o.forcedFromCommandLine = false;
  o.portBase = std::uint16_t(base);
  o.useSimulator = false;
  showPortChoice();
  if (cartridgePane) cartridgePane->showPortChoice();
  statusMessage(kMessageProgress,
                "Port base address set to " + QString::fromStdString(hexDigits(base, 1, HexCase::Upper)) + ".");
}

void MainWindow::showMessages() {
  if (messagesPane) showMessageHistory(*messagesPane, this);
}

void MainWindow::about() {
  AboutBox box(this);  // freed when it closes, whichever way
  box.exec();
}

void MainWindow::openGameFiles(const QStringList& files) {
  if (files.isEmpty() || !directoryPane || !gameListPane) return;
  const QString folder = QFileInfo(files.front()).absolutePath();
  // The start may have read that folder already.
  if (QDir::cleanPath(gameListPane->currentDirectory) != QDir::cleanPath(folder)) directoryPane->readFolder(folder);
  QStringList wanted;
  for (const QString& file : files) wanted << canonicalLocalPath(file);
  QStringList found;
  GameListModel* games = gameListPane->model();
  QItemSelectionModel* selection = gameListPane->reportView()->selectionModel();
  selection->clearSelection();
  QModelIndex first;
  for (int row = 0; row < games->rowCount(); ++row) {
    const QString path = canonicalLocalPath(joinPath(gameListPane->currentDirectory, games->game(row).diskName));
    if (path.isEmpty() || !wanted.contains(path)) continue;
    found << path;
    const QModelIndex index = games->index(row, 0);
    selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!first.isValid()) first = index;
  }
  if (first.isValid()) {
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    gameListPane->shownView()->scrollTo(first);
  }
  gameListPane->updateSelectionSummary();
  for (int i = 0; i < files.size(); ++i)
    if (wanted[i].isEmpty() || !found.contains(wanted[i]))
      statusMessage(kMessageError, "Not in the game list: " + readableName(files[i]));
  // The start's dump was written during the read, with the rows it replaced.
  writeWidgetGeometry(this);
}

bool MainWindow::takesFileDrop(const QDropEvent* event) const {
  if (!event->mimeData() || !event->mimeData()->hasFormat("text/uri-list")) return false;
  // A pane that takes drops has its say, also where it refuses one (the cartridge pane's
  // headings): such a drag reaches the window only when the pane passed it on.
  const QPoint at = event->position().toPoint();
  for (const QWidget* host : {cartridgeHost_, emulatorHost_, multiGameHost_})
    if (host->rect().contains(host->mapFrom(this, at))) return false;
  return true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (takesFileDrop(event))
    acceptAsCopy(event);
  else
    event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (takesFileDrop(event))
    acceptAsCopy(event);
  else
    event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (!takesFileDrop(event) || !acceptAsCopy(event)) {
    event->ignore();
    return;
  }
  openDroppedFiles(event->mimeData()->data("text/uri-list"));
}

void MainWindow::openDroppedFiles(const QByteArray& uriList) {
  if (!directoryPane || !gameListPane) return;
  std::vector<DraggedGame> games;
  try {
    games = gamesFromUriList(uriList);
  } catch (const std::exception& e) {
    statusMessage(kMessageError, errorText(e));
    return;
  }
  if (games.empty()) return;
  QStringList files;
  for (const DraggedGame& game : games) files << game.path;
  // The files may be new to the folder the list shows already: it is read again all the same.
  directoryPane->readFolder(QFileInfo(files.front()).absolutePath());
  openGameFiles(files);
}

}  // namespace quelmix
