#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/kit/Pane.h"
#include "core/cart/CartCommands.h"
#include "gui/kit/GameDrag.h"

class QCheckBox;
class QComboBox;
class QDropEvent;
class QLabel;
class QMimeData;
class QProgressBar;
class QToolBar;
class QToolButton;

namespace quelmix {

class CartSession;
struct FileDialogSpec;
struct PortChoice;
namespace sim {
class SimProgrammer;
}

// The cartridge pane: the buttons, drops and captions of the CartSession it owns, which runs
// every operation, one at a time, on its worker thread. Everything the pane shows of one comes
// from CartSession's signals, so the window keeps painting while the card is worked on.
class CartridgePane : public Pane {
  Q_OBJECT
public:
  explicit CartridgePane(QWidget* owner = nullptr);
  // A running operation stops at its next wait: its CartSession goes with the pane.
  ~CartridgePane() override;

  // The CartSession the pane shows. Its runs, whoever starts them, show here: the start, closing
  // and error lines included.
  CartSession& session();

  // CartSession::busy() and changingCard().
  bool busy() const;
  bool changingCard() const;
  // Where a command's start and closing lines go.
  using Poster = std::function<void(MessageColour, const QString&)>;
  // Runs command on the CartSession: its start line now, the operation's own lines as it runs and
  // its closing line when it ends, then done(ok) on the UI thread. The start and closing lines
  // go through post (the pane's own StatusMessage when unset). Refused (false returned, a clear
  // message posted, done never called) while another runs. An error for the error box is shown
  // there instead of a closing line, and done is not called.
  bool run(CartCommand command, Poster post = {}, std::function<void(bool)> done = {});
  // The main menu's Erase > Flash Rom and Erase > SRAM, with their start and result lines.
  void eraseFlash();
  void eraseSram();

  // The tool buttons' handlers.
  void checkCard();
  void loadSram();
  void saveSram();
  void flashRomFromFile();
  void backupRomToFile();
  // A drop on the pane: source is the dragged object; data what was dropped, for a file
  // manager's files.
  void dropGames(QObject* source, const QMimeData* data = nullptr);
  // What a drop does once the game list has answered with its selection.
  void flashDroppedGames(const std::vector<DraggedGame>& games);

  // The caption says whether the simulated programmer answers, as the port options stand now:
  // at the start and whenever the port option changes (a run shows the port it used).
  void showPortChoice();

  // The folder the game list shows, where the game dialogs open; unset, the folder the settings
  // named at the start.
  std::function<QString()> romFolder;
  // The card's game as the last flash or backup of this run left it; empty when unknown.
  QString cardTitle() const { return cardTitle_; }

  void saveSettings(SettingsFile& settings) override;
  void loadSettings(SettingsFile& settings) override;

  // For tests: waits (processing events) until no operation runs; false on time-out.
  bool waitIdle(int timeoutMs);
  // For tests: the simulated programmer used when Options().UseSimulator is set.
  sim::SimProgrammer& simulator();
  // For tests: the last SRAM snapshot written.
  QString lastSnapshot() const;
  // The clock (milliseconds, never set back) that the progress bar's time left and the end of
  // an operation read, and how the desktop is asked to draw the user's eye to the window when
  // a long operation ends while another window is in front; tests set both.
  std::function<qint64()> clock;
  std::function<void(QWidget*)> alert;

signals:
  // After an operation's last line was posted.
  void operationFinished();

protected:
  void paneShown() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void createControls();
  void connectControls();
  void placeFrameStatus();
  bool overHeading(QWidget* watched, const QDropEvent* event) const;
  bool refuseWhenBusy();
  // run(), with the file a flash or backup leaves its checksums from (empty: none) and whether
  // the card's game stays as it was.
  bool start(CartCommand command, Poster post, std::function<void(bool)> done, const QString& reportFile,
             bool gameStays);
  // The dialog asked for, opening in folder with name filled in; a save file's folder is kept.
  QString askFile(FileDialogSpec asked, const QString& folder, const QString& name, bool keepFolder);
  QString gameFolder() const;
  QString saveFolder() const;
  // The card's title with extension ("TETRIS.sav"); empty when the game is unknown.
  QString suggestedName(const char* extension) const;
  // The two SRAM buttons: a save file to or from the bank chosen in bankBox_.
  void copySramFile(bool load);
  // After a flash or a backup: the checksums and hashes of the file and, with a known-good
  // list chosen, whether it is in it.
  void postRomReport(const QString& file, const Poster& post);
  void connectSession();
  // A run started on port.
  void operationStarted(const PortChoice& port);
  void operationEnded(const CartRunEnd& end);
  // Moves the bar to position, with the share done and the time left on it.
  void showProgress(int position);
  // The group box caption says when the simulated programmer answers.
  void showPortInUse(const PortChoice& choice);
  // bankBox_: "All", "Game size" (as much SRAM as the card's header asks for), then the banks.
  static constexpr int kGameSizeEntry = 1;
  bool gameSizeChosen() const;
  // The bank chosen in bankBox_: nullopt for "All" and "Game size".
  std::optional<std::uint8_t> chosenBank() const;

  QWidget* frameStatus_ = nullptr;
  std::unique_ptr<CartSession> session_;
  // Where the run started by run() posts its closing lines and tells it ended; unset for a run
  // started on the CartSession directly.
  Poster runPost_;
  std::function<void(bool)> runDone_;
  QString runReportFile_;
  QString cardTitle_;
  QString startRomFolder_;  // DIRECTORY/CurrentDir at the start
  QString saveFolder_;      // where the last save or backup went, SETTINGS/SaveDir
  qint64 runStarted_ = 0;   // Clock() when the running operation started
  qint64 passStarted_ = 0;  // ... and when its current pass over the banks started

  QLabel* programmerLabel_ = nullptr;
  QLabel* flashSizeCaption_ = nullptr;
  QLabel* flashSizeLabel_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QToolButton* checkButton_ = nullptr;
  QLabel* sramCaption_ = nullptr;
  QToolButton* loadSramButton_ = nullptr;
  QToolButton* saveSramButton_ = nullptr;
  QComboBox* bankBox_ = nullptr;
  QLabel* gameCaption_ = nullptr;
  QToolButton* flashButton_ = nullptr;
  QToolButton* backupButton_ = nullptr;
  QCheckBox* autoSizeBox_ = nullptr;
  QWidget* progressRow_ = nullptr;
  QLabel* taskLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* actionLabel_ = nullptr;
};

}  // namespace quelmix
