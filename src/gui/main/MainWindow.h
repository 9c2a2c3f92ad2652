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
class QDropEvent;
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
// the main menu. It makes the panes and wires them to each other.
class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The message sink every pane's callback leads to; dropped while there is no message pane.
  void statusMessage(MessageColour colour, const QString& text);

  // Writes what a close writes, the settings and the game cache with its comments, without
  // closing: the desktop asks for it before a logout.
  void saveEverything();
  // SIGTERM, SIGHUP and SIGINT end the window as its close button does, on the UI thread; an
  // exit forced by a lost display writes what a close writes first.
  void saveOnEveryEnd();
  // Ends the window as its close button does, open boxes cancelled first (a box left open would
  // keep the program running behind a closed window). While an operation writes to the card,
  // the window closes when it ends.
  void endRequested();

  // Files opened from the desktop or named on the command line: the folder of the first is read
  // and the games listed in it are selected.
  void openGameFiles(const QStringList& files);

  // The panes, in creation order; owned, freed in list order.
  std::vector<Pane*> paneList;
  DirectoryPane* directoryPane = nullptr;
  GameListPane* gameListPane = nullptr;
  MessagesPane* messagesPane = nullptr;
  EmulatorPane* emulatorPane = nullptr;
  CartridgePane* cartridgePane = nullptr;
  MultiGamePane* multiGamePane = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Refused while the card is being written (the window closes once that ends).
  void closeEvent(QCloseEvent* event) override;
  // A file manager's ROM files dropped where no pane takes them open as openGameFiles does.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void createPanes();
  void connectPanes();
  void firstShow();
  void saveSettings();
  void freePanes();
  void loadOwnSettings();
  void saveOwnSettings();
  void buildLayout();
  void buildMenu();
  void keepToolBarsWhole();
  // Whether the window itself takes this drag: a file manager's files, away from the panes
  // that take drops themselves.
  bool takesFileDrop(const QDropEvent* event) const;
  void openDroppedFiles(const QByteArray& uriList);
  void fitFirstStart();
  QAction* item(QMenu* menu, const char* name, const QString& caption, void (MainWindow::*handler)() = nullptr);

  // The two file dialogs of the Options menu.
  static const FileDialogSpec& emulatorDialog();
  static const FileDialogSpec& gbPackDialog();
  // spec opening in the folder of current (a program's path) with its name, or in the ROM folder.
  FileDialogSpec startingAt(FileDialogSpec spec, const QString& current) const;

  // Menu handlers.
  void checkCard();
  void loadSram();
  void saveSram();
  void flashRomFromFile();
  void backupRomToFile();
  void eraseFlash();
  void eraseSram();
  void refreshDirectory();
  void openFolder();
  void quit();
  void clearCache();
  void showSelectedRomInformation();
  void buildAndFlash();
  void buildToFile();
  void removeRom();
  void openGameList();
  void saveGameList();
  void newGameList();
  void applyDirectIoFirst();
  void chooseEmulator();
  void chooseGbPack();
  void chooseKnownGoodList();
  // Serves the whole port group: LPT1, LPT2, the kernel's other ports and the simulator.
  void choosePort(QAction* item);
  void chooseOtherBaseAddress();
  void showMessages();
  void about();

  // The directory pane's refresh: the game list reads the selected directory.
  void readGameList();
  // Ticks the port item that matches the shared options, or none for another base.
  void showPortChoice();
  void applyCommentLock();

  std::unique_ptr<SettingsFile> settings_;

  // Each row is a splitter; its handle is the splitter bar between the two host panels
  // (Splitter2, 3, 5), the rows' own splitter holds Splitter1 and Splitter4.
  QSplitter* rows_ = nullptr;
  QSplitter* topRow_ = nullptr;
  QSplitter* middleRow_ = nullptr;
  QSplitter* bottomRow_ = nullptr;
  // The host panels, each named for the pane it holds.
  QFrame* cartridgeHost_ = nullptr;
  QFrame* messagesHost_ = nullptr;
  QFrame* directoryHost_ = nullptr;
  QFrame* gamesHost_ = nullptr;
  QFrame* emulatorHost_ = nullptr;
  QFrame* multiGameHost_ = nullptr;

  QAction* directIoFirstItem_ = nullptr;
  QAction* lockCommentsItem_ = nullptr;
  QAction* lpt1Item_ = nullptr;
  QAction* lpt2Item_ = nullptr;
  QAction* simulatorItem_ = nullptr;  // our addition to the port group
  // Our addition: the kernel's other parallel ports (ppdev devices with their base addresses,
  // such as PCIe cards at 0xDC00).
  std::vector<QAction*> parportItems_;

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

}  // namespace quelmix
