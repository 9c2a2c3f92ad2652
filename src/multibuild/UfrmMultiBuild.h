#pragma once
#include <QString>
#include <memory>

#include "app/UfrmQuelmPane.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QToolBar;
class QToolButton;

namespace quelmix {

class GameDropTarget;
class ScratchFile;
class TMultiListView;
class TfrmExchangerTalk;

// The multi-game builder: gathers games from the game list, shows how much of the flash they
// fill, saves and loads the list, and builds the menu program and the games into one image,
// into a file or straight into the flash.
class TfrmMultiBuild : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmMultiBuild(QWidget* owner = nullptr);

  // Adds the games selected in the game list; the game list's double click calls it too.
  // source: the dragged object; data: what was dropped, for a file manager's files.
  void pnlClientDragDrop(QObject* sender, QObject* source, const QMimeData* data = nullptr);

  void comFlashSizeChange();
  void tbtnRemoveClick();
  void tbnNewClick();
  void tbtnSaveListClick();
  void tbtnOpenGameListClick();
  void tbtnBuildClick();
  void tbtnFlashClick();
  void Details1Click(QAction* sender);

  void SaveSettings(TRegIniFile& settings) override;
  void LoadSettings(TRegIniFile& settings) override;

  // These throw QuelmixError for the top-level handler (the handlers above catch it).
  void UpdateTotals();
  int CapacityK() const;
  bool HasSelection();
  bool HasGames();
  void SaveList(const QString& fileName);
  void LoadList(const QString& fileName);
  bool BuildImage(const QString& fileName);
  void FlashImage(const std::shared_ptr<ScratchFile>& image);

  TfrmExchangerTalk* CartridgePane = nullptr;  // not owned

  QToolBar* ToolBar1 = nullptr;
  QToolButton* tbnNew = nullptr;
  QComboBox* comFlashSize = nullptr;
  QToolButton* tbtnFlash = nullptr;
  QToolButton* tbtnRemove = nullptr;
  QToolButton* tbtnBuild = nullptr;
  QToolButton* tbtnOpenGameList = nullptr;
  QToolButton* tbtnSaveList = nullptr;
  QLabel* lblTotal = nullptr;
  TMultiListView* lviewGBExchange = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QMenu* pmenuView = nullptr;
  QAction* LargeIcons1 = nullptr;
  QAction* SmallIcons1 = nullptr;
  QAction* List1 = nullptr;
  QAction* Details1 = nullptr;

protected:
  void FormShow() override;

private:
  void CreateWidgets();
  void ConnectWidgets();
  QToolButton* ToolButton(const char* name, const QString& hint, int standardIcon);
  void SetTotalStyle(bool over);
  void ApplyViewStyle(int style);

  QActionGroup* viewGroup_ = nullptr;
  GameDropTarget* drops_ = nullptr;
};

}  // namespace quelmix
