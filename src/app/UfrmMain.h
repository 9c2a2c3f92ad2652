#pragma once
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "cart/link/MessageColours.h"

class QAction;
class QFrame;
class QMenu;
class QSplitter;

namespace quelmix {

class TRegIniFile;
class TfrmQuelmPane;
class TfrmDirectory;
class TfrmGames;
class TfrmMessages;
class TfrmEmulator;
class TfrmExchangerTalk;
class TfrmMultiBuild;
struct FileDialogSpec;

// The program's one top-level window: six host panels in three rows, one pane in each, and
// the main menu.
class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The message sink every pane's callback leads to; dropped while there is no message pane.
  void StatusMessage(MsgColour colour, const QString& text);
  void executeRefreshGameList();

  // Writes what a close writes, the settings and the game cache with its comments, without
  // closing: the desktop session asks for it before it ends.
  void SaveEverything();
  // SIGTERM, SIGHUP and SIGINT end the window as its close button does, on the UI thread; an
  // exit forced by a lost display writes what a close writes first.
  void SaveOnEveryEnd();
  // Ends the window as its close button does, open boxes cancelled first (a box left open would
  // keep the program running behind a closed window). While an operation writes to the card,
  // the window closes when it ends.
  void EndRequested();

  // The two file dialogs of the Options menu.
  static const FileDialogSpec& openDialogEmulator();
  static const FileDialogSpec& openDialogGBPack();

  std::unique_ptr<TRegIniFile> RegSettings;
  std::vector<TfrmQuelmPane*> PaneList;  // owned; freed in list order
  TfrmDirectory* frmDirectory = nullptr;
  TfrmGames* frmGames = nullptr;
  TfrmMessages* frmMessages = nullptr;
  TfrmEmulator* frmEmulator = nullptr;
  TfrmExchangerTalk* frmExchangerTalk = nullptr;
  TfrmMultiBuild* frmMultiBuild = nullptr;

  // Rows and host panels. Each row is a splitter; its handle is the splitter bar between the
  // two host panels (Splitter2, 3, 5), the rows' own splitter holds Splitter1 and Splitter4.
  QSplitter* rows = nullptr;
  QSplitter* pnlTop = nullptr;
  QSplitter* Panel1 = nullptr;
  QSplitter* pnlRow3 = nullptr;
  QFrame* pnlExchangerTalk = nullptr;
  QFrame* pnlMessages = nullptr;
  QFrame* pnlDirectory = nullptr;
  QFrame* pnlGames = nullptr;
  QFrame* pnlEmulator = nullptr;
  QFrame* pnlMultiBuild = nullptr;

  // Main menu (MainMenu1): the menus and the items whose state the window keeps.
  QMenu* SRAMManager1 = nullptr;
  QMenu* Erase1 = nullptr;
  QMenu* Directory1 = nullptr;
  QMenu* Games1 = nullptr;
  QMenu* MultiBuild1 = nullptr;
  QMenu* Options1 = nullptr;
  QMenu* Port1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* WindowsNTPatch1 = nullptr;
  QAction* LockComments1 = nullptr;
  QAction* LPT1 = nullptr;
  QAction* LPT2 = nullptr;
  QAction* SimulatedProgrammer1 = nullptr;  // our addition to the port group
  // Our additions: the kernel's other parallel ports (ppdev devices with their base addresses,
  // such as PCIe cards at 0xDC00) and a dialog for any base address.
  std::vector<QAction*> ParportItems;
  QAction* OtherBaseAddress1 = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Refused while the card is being written (the window closes once that ends).
  void closeEvent(QCloseEvent* event) override;

private:
  void FormCreate();
  void FormShow();
  void FormHide();
  void FormDestroy();
  void LoadOwnSettings();
  void SaveOwnSettings();
  void BuildLayout();
  void BuildMenu();
  void KeepToolBarsWhole();
  QAction* Item(QMenu* menu, const char* name, const QString& caption, void (TfrmMain::*handler)());

  // Menu handlers.
  void CheckForGBExchanger1Click();
  void PCtoGBExchanger1Click();
  void GBExchangertoPC1Click();
  void FlashRomFromPC1Click();
  void BackupRomToPC1Click();
  void FlashRom1Click();
  void SRAM1Click();
  void Refresh1Click();
  void OpenFolder1Click();
  void Quit1Click();
  void ClearCacle1Click();
  void ROMInformation1Click();
  void BuildandFlash1Click();
  void BuildtoFile1Click();
  void RemoveRom1Click();
  void Opengamelist1Click();
  void Savegamelist1Click();
  void New1Click();
  void WindowsNTPatch1Click();
  void LockComments1Click();
  void EmulatorFilename1Click();
  void GameMenuFilename1Click();
  void KnownGoodList1Click();
  void LPT1Click();
  void OtherBaseAddress1Click();
  void MessageHistory1Click();
  void About1Click();

  // Ticks the port item that matches the shared options, or none for another base.
  void ShowPortChoice();
  void ApplyCommentLock();

  bool shown_ = false;
  bool closePending_ = false;
  // What the settings hold for the port, kept to write back when the command line chose it.
  std::uint16_t storedPortBase_ = 0x378;
  bool storedSimulator_ = false;
  QString storedGBPack_;
  // The stored placement, when it had to be changed to keep the window on this screen: written
  // back as it was unless the user moved or resized the window.
  QRect storedPlacement_;
  QRect keptPlacement_;
  // The settings values the last load could not read, as they were reported.
  QStringList loadProblems_;
  // Set once a signal asked the window to end: what would be a box goes to stderr and the
  // message history from then on.
  bool endingUnattended_ = false;
};

// The application's main-window reference (the directory pane reaches executeRefreshGameList
// through it).
TfrmMain* MainWindow();

}  // namespace quelmix
