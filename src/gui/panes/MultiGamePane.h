#pragma once
#include <QString>
#include <memory>

#include "gui/kit/Pane.h"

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
class MultiGameListView;
class CartridgePane;

// The multi-game builder: gathers games from the game list, shows how much of the flash they
// fill, saves and loads the list, and builds the menu program and the games into one image,
// into a file or straight into the flash.
class MultiGamePane : public Pane {
  Q_OBJECT
public:
  explicit MultiGamePane(QWidget* owner = nullptr);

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
  void details1Click(QAction* sender);

  void saveSettings(SettingsFile& settings) override;
  void loadSettings(SettingsFile& settings) override;

  // These throw QuelmixError for the top-level handler (the handlers above catch it).
  void updateTotals();
  int capacityK() const;
  bool hasSelection();
  bool hasGames();
  void saveList(const QString& fileName);
  void loadList(const QString& fileName);
  bool buildImage(const QString& fileName);
  void flashImage(const std::shared_ptr<ScratchFile>& image);

  CartridgePane* cartridgePane = nullptr;  // not owned

  QToolBar* toolBar1 = nullptr;
  QToolButton* tbnNew = nullptr;
  QComboBox* comFlashSize = nullptr;
  QToolButton* tbtnFlash = nullptr;
  QToolButton* tbtnRemove = nullptr;
  QToolButton* tbtnBuild = nullptr;
  QToolButton* tbtnOpenGameList = nullptr;
  QToolButton* tbtnSaveList = nullptr;
  QLabel* lblTotal = nullptr;
  MultiGameListView* lviewGBExchange = nullptr;
  QProgressBar* progressBar1 = nullptr;
  QMenu* pmenuView = nullptr;
  QAction* largeIcons1 = nullptr;
  QAction* smallIcons1 = nullptr;
  QAction* list1 = nullptr;
  QAction* details1 = nullptr;

protected:
  void formShow() override;

private:
  void createWidgets();
  void connectWidgets();
  QToolButton* toolButton(const char* name, const QString& hint, int standardIcon);
  void setTotalStyle(bool over);
  void applyViewStyle(int style);

  QActionGroup* viewGroup_ = nullptr;
  GameDropTarget* drops_ = nullptr;
};

}  // namespace quelmix
