#pragma once
#include <QMainWindow>
#include <QString>
#include <memory>
#include <vector>

#include "app/MessageColours.h"

class QSplitter;
class QFrame;

namespace quelmix {

class TRegIniFile;
class TfrmQuelmPane;
class TfrmDirectory;
class TfrmGames;
class TfrmMessages;
class TfrmEmulator;
class TfrmExchangerTalk;
class TfrmMultiBuild;

// The program's one top-level window: six host panels in three rows, one pane in each.
class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  void StatusMessage(MsgColour colour, const QString& text);
  void executeRefreshGameList();

  std::unique_ptr<TRegIniFile> RegSettings;
  std::vector<TfrmQuelmPane*> PaneList;  // owned; freed in list order
  TfrmDirectory* frmDirectory = nullptr;
  TfrmGames* frmGames = nullptr;
  TfrmMessages* frmMessages = nullptr;
  TfrmEmulator* frmEmulator = nullptr;
  TfrmExchangerTalk* frmExchangerTalk = nullptr;
  TfrmMultiBuild* frmMultiBuild = nullptr;

  QWidget* pnlTop = nullptr;
  QWidget* Panel1 = nullptr;
  QWidget* pnlRow3 = nullptr;
  QFrame* pnlExchangerTalk = nullptr;
  QFrame* pnlMessages = nullptr;
  QFrame* pnlDirectory = nullptr;
  QFrame* pnlGames = nullptr;
  QFrame* pnlEmulator = nullptr;
  QFrame* pnlMultiBuild = nullptr;
  QSplitter* rows = nullptr;      // holds Splitter1 and Splitter4
  QSplitter* topRow = nullptr;    // Splitter2
  QSplitter* middleRow = nullptr; // Splitter3
  QSplitter* bottomRow = nullptr; // Splitter5

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void FormCreate();
  void FormShow();
  void FormHide();
  void FormDestroy();
  void LoadOwnSettings();
  void SaveOwnSettings();
  void BuildLayout();

  bool shown_ = false;
  bool saved_ = false;
};

// The application's main-window reference (the directory pane reaches executeRefreshGameList
// through it).
TfrmMain* MainWindow();

}  // namespace quelmix
