#pragma once
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/MessageColours.h"

class QAction;
class QFrame;
class QMenu;
class QSplitter;

namespace quelmix {

class SettingsFile;
class Pane;
class DirectoryPane;
class GameListPane;
class MessagesPane;
class EmulatorPane;
class CartridgePane;
class MultiGamePane;
struct FileDialogSpec;

// The program's one top-level window: six host panels in three rows, one pane in each, and
// the main menu.
class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The message sink every pane's callback leads to; dropped while there is no message pane.
  void statusMessage(MsgColour colour, const QString& text);
  void executeRefreshGameList();

  // Writes what a close writes, the settings and the game cache with its comments, without
  // closing: the desktop session asks for it before it ends.
  void saveEverything();
  // SIGTERM, SIGHUP and SIGINT end the window as its close button does, on the UI thread; an
  // exit forced by a lost display writes what a close writes first.
  void saveOnEveryEnd();
  // Ends the window as its close button does, open boxes cancelled first (a box left open would
  // keep the program running behind a closed window). While an operation writes to the card,
  // the window closes when it ends.
  void endRequested();

  // The two file dialogs of the Options menu.
  static const FileDialogSpec& openDialogEmulator();
  static const FileDialogSpec& openDialogGBPack();

  std::unique_ptr<SettingsFile> regSettings;
  std::vector<Pane*> paneList;  // owned; freed in list order
  DirectoryPane* directoryPane = nullptr;
  GameListPane* gameListPane = nullptr;
  MessagesPane* messagesPane = nullptr;
  EmulatorPane* emulatorPane = nullptr;
  CartridgePane* cartridgePane = nullptr;
  MultiGamePane* multiGamePane = nullptr;

  // Rows and host panels. Each row is a splitter; its handle is the splitter bar between the
  // two host panels (Splitter2, 3, 5), the rows' own splitter holds Splitter1 and Splitter4.
  QSplitter* rows = nullptr;
  QSplitter* pnlTop = nullptr;
  QSplitter* panel1 = nullptr;
  QSplitter* pnlRow3 = nullptr;
  QFrame* pnlExchangerTalk = nullptr;
  QFrame* pnlMessages = nullptr;
  QFrame* pnlDirectory = nullptr;
  QFrame* pnlGames = nullptr;
  QFrame* pnlEmulator = nullptr;
  QFrame* pnlMultiBuild = nullptr;

  // Main menu (MainMenu1): the menus and the items whose state the window keeps.
  QMenu* sramManager1 = nullptr;
  QMenu* erase1 = nullptr;
  QMenu* directory1 = nullptr;
  QMenu* games1 = nullptr;
  QMenu* multiBuild1 = nullptr;
  QMenu* options1 = nullptr;
  QMenu* port1 = nullptr;
  QMenu* help1 = nullptr;
  QAction* windowsNtPatch1 = nullptr;
  QAction* lockComments1 = nullptr;
  QAction* lpT1 = nullptr;
  QAction* lpT2 = nullptr;
  QAction* simulatedProgrammer1 = nullptr;  // our addition to the port group
  // Our additions: the kernel's other parallel ports (ppdev devices with their base addresses,
  // such as PCIe cards at 0xDC00) and a dialog for any base address.
  std::vector<QAction*> parportItems;
  QAction* otherBaseAddress1 = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Refused while the card is being written (the window closes once that ends).
  void closeEvent(QCloseEvent* event) override;

private:
  void formCreate();
  void formShow();
  void formHide();
  void formDestroy();
  void loadOwnSettings();
  void saveOwnSettings();
  void buildLayout();
  void buildMenu();
  void keepToolBarsWhole();
  QAction* item(QMenu* menu, const char* name, const QString& caption, void (MainWindow::*handler)());

  // Menu handlers.
  void checkForGbExchanger1Click();
  void pCtoGbExchanger1Click();
  void gbExchangertoPC1Click();
  void flashRomFromPC1Click();
  void backupRomToPC1Click();
  void flashRom1Click();
  void sraM1Click();
  void refresh1Click();
  void openFolder1Click();
  void quit1Click();
  void clearCacle1Click();
  void romInformation1Click();
  void buildandFlash1Click();
  void buildtoFile1Click();
  void removeRom1Click();
  void opengamelist1Click();
  void savegamelist1Click();
  void new1Click();
  void windowsNtPatch1Click();
  void lockComments1Click();
  void emulatorFilename1Click();
  void gameMenuFilename1Click();
  void knownGoodList1Click();
  void lpT1Click();
  void otherBaseAddress1Click();
  void messageHistory1Click();
  void about1Click();

  // Ticks the port item that matches the shared options, or none for another base.
  void showPortChoice();
  void applyCommentLock();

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
MainWindow* mainWindow();

}  // namespace quelmix
