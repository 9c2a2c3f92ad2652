#include "app/UfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/AppPaths.h"
#include "app/RegIniFile.h"
#include "app/UfrmMessages.h"
#include "app/UfrmQuelmPane.h"
#include "cart/UfrmExchangerTalk.h"
#include "emulator/UfrmEmulator.h"
#include "library/UfrmDirectory.h"
#include "library/UfrmGames.h"
#include "multibuild/UfrmMultiBuild.h"

namespace quelmix {

namespace {
TfrmMain* g_main = nullptr;

QFrame* HostPanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return panel;
}

QSplitter* Row(Qt::Orientation o, QWidget* parent, const char* name) {
  auto* s = new QSplitter(o, parent);
  s->setObjectName(name);
  s->setHandleWidth(3);
  s->setChildrenCollapsible(false);
  return s;
}
}  // namespace

TfrmMain* MainWindow() { return g_main; }

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  g_main = this;
  setObjectName("frmMain");
  FormCreate();
}

TfrmMain::~TfrmMain() {
  if (!saved_ && shown_) FormHide();
  FormDestroy();
  if (g_main == this) g_main = nullptr;
}

void TfrmMain::BuildLayout() {
  setFont(QFont("MS Sans Serif", 8));
  rows = Row(Qt::Vertical, this, "rows");
  topRow = Row(Qt::Horizontal, rows, "pnlTop");
  middleRow = Row(Qt::Horizontal, rows, "Panel1");
  bottomRow = Row(Qt::Horizontal, rows, "pnlRow3");
  pnlTop = topRow;
  Panel1 = middleRow;
  pnlRow3 = bottomRow;
  rows->addWidget(topRow);
  rows->addWidget(middleRow);
  rows->addWidget(bottomRow);
  pnlExchangerTalk = HostPanel(topRow, "pnlExchangerTalk");
  pnlMessages = HostPanel(topRow, "pnlMessages");
  pnlDirectory = HostPanel(middleRow, "pnlDirectory");
  pnlGames = HostPanel(middleRow, "pnlGames");
  pnlEmulator = HostPanel(bottomRow, "pnlEmulator");
  pnlMultiBuild = HostPanel(bottomRow, "pnlMultiBuild");
  topRow->addWidget(pnlExchangerTalk);
  topRow->addWidget(pnlMessages);
  middleRow->addWidget(pnlDirectory);
  middleRow->addWidget(pnlGames);
  bottomRow->addWidget(pnlEmulator);
  bottomRow->addWidget(pnlMultiBuild);
  rows->handle(1)->setObjectName("Splitter1");
  rows->handle(2)->setObjectName("Splitter4");
  topRow->handle(1)->setObjectName("Splitter2");
  middleRow->handle(1)->setObjectName("Splitter3");
  bottomRow->handle(1)->setObjectName("Splitter5");
  // The middle row takes what the fixed top and bottom rows leave; the right panels fill.
  rows->setStretchFactor(0, 0);
  rows->setStretchFactor(1, 1);
  rows->setStretchFactor(2, 0);
  for (QSplitter* row : {topRow, middleRow, bottomRow}) {
    row->setStretchFactor(0, 0);
    row->setStretchFactor(1, 1);
  }
  setCentralWidget(rows);
  setGeometry(268, 249, 600, 452);
  topRow->setSizes({408, 600 - 408 - 3});
  middleRow->setSizes({144, 600 - 144 - 3});
  bottomRow->setSizes({158, 600 - 158 - 3});
  rows->setSizes({89, 452 - 89 - 161 - 6, 161});
}

void TfrmMain::FormCreate() {
  QCoreApplication::processEvents();
  setWindowTitle(QString("Quelmix ") + "(" + QUELMIX_VERSION_TEXT + ")");
  BuildLayout();
  PaneList.push_back(frmDirectory = TfrmQuelmPane::CreateDocked<TfrmDirectory>(this, pnlDirectory));
  PaneList.push_back(frmGames = TfrmQuelmPane::CreateDocked<TfrmGames>(this, pnlGames));
  PaneList.push_back(frmMessages = TfrmQuelmPane::CreateDocked<TfrmMessages>(this, pnlMessages));
  PaneList.push_back(frmEmulator = TfrmQuelmPane::CreateDocked<TfrmEmulator>(this, pnlEmulator));
  PaneList.push_back(frmExchangerTalk = TfrmQuelmPane::CreateDocked<TfrmExchangerTalk>(this, pnlExchangerTalk));
  PaneList.push_back(frmMultiBuild = TfrmQuelmPane::CreateDocked<TfrmMultiBuild>(this, pnlMultiBuild));
  frmMultiBuild->CartridgePane = frmExchangerTalk;
  frmGames->MultiBuild = frmMultiBuild;
  RegSettings = std::make_unique<TRegIniFile>(AppPaths::SettingsFile());
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TfrmMain::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (shown_ && !saved_) FormHide();
  event->accept();
}

void TfrmMain::FormShow() {
  LoadOwnSettings();
  for (TfrmQuelmPane* pane : PaneList) {
    pane->OnStatusMessage = [this](MsgColour c, const QString& t) { StatusMessage(c, t); };
    try {
      pane->LoadSettings(*RegSettings);
    } catch (const std::exception&) {
    }
  }
  StatusMessage(clMsgBanner, QString("Quelmix ") + QUELMIX_VERSION_TEXT + " - Game Boy flash cartridge manager. Ready.");
}

void TfrmMain::FormHide() {
  saved_ = true;
  SaveOwnSettings();
  for (TfrmQuelmPane* pane : PaneList) pane->SaveSettings(*RegSettings);
  RegSettings->Flush();
}

void TfrmMain::FormDestroy() {
  for (TfrmQuelmPane* pane : PaneList) delete pane;
  PaneList.clear();
  frmDirectory = nullptr;
  frmGames = nullptr;
  frmMessages = nullptr;
  frmEmulator = nullptr;
  frmExchangerTalk = nullptr;
  frmMultiBuild = nullptr;
  RegSettings.reset();
}

void TfrmMain::LoadOwnSettings() {
  try {
    TRegIniFile& s = *RegSettings;
    QRect g = geometry();
    g.moveLeft(s.ReadInteger("WINDOWPOS", "LEFT", g.left()));
    g.moveTop(s.ReadInteger("WINDOWPOS", "TOP", g.top()));
    g.setWidth(s.ReadInteger("WINDOWPOS", "WIDTH", g.width()));
    g.setHeight(s.ReadInteger("WINDOWPOS", "HEIGHT", g.height()));
    setGeometry(g);
  } catch (const std::exception&) {
  }
}

void TfrmMain::SaveOwnSettings() {
  TRegIniFile& s = *RegSettings;
  const QRect g = geometry();
  s.WriteInteger("WINDOWPOS", "LEFT", g.left());
  s.WriteInteger("WINDOWPOS", "TOP", g.top());
  s.WriteInteger("WINDOWPOS", "WIDTH", g.width());
  s.WriteInteger("WINDOWPOS", "HEIGHT", g.height());
}

void TfrmMain::StatusMessage(MsgColour colour, const QString& text) {
  (void)colour;
  (void)text;
  // Routed to frmMessages->AddMessage once the message pane has it.
}

void TfrmMain::executeRefreshGameList() {}

}  // namespace quelmix
