#pragma once
#include <QString>
#include <functional>
#include <memory>

#include "gui/kit/Pane.h"
#include "gui/kit/ViewStyle.h"

class QAction;
class QIcon;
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

// The multi-game builder: gathers games from the game list, shows how much of the flash they
// fill, saves and loads the list, and builds the menu program and the games into one image,
// into a file or straight into the flash.
class MultiGamePane : public Pane {
  Q_OBJECT
public:
  explicit MultiGamePane(QWidget* owner = nullptr);

  // Adds the games selected in the game list; the game list's double click calls it too.
  // source: the dragged object; data: what was dropped, for a file manager's files.
  void dropGames(QObject* source, const QMimeData* data = nullptr);

  // The tool buttons.
  void clearList();
  void removeSelected();
  void saveListAs();
  void openList();
  void buildToFile();
  void buildAndFlash();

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

  // Where Build And Flash flashes, set by the main window: whether the cartridge runs an
  // operation now, and the flash of an image file there with the poster for its start and
  // closing lines and what to call when it has ended. An empty path only asks for the
  // cartridge's refusal while it is busy. Unset, the image is built and not flashed.
  using Poster = std::function<void(MessageColour, const QString&)>;
  std::function<bool()> cartridgeBusy;
  std::function<void(const QString& image, Poster post, std::function<void(bool)> done)> flashOnCartridge;
  // The folder the game list shows, where the builder's dialogs open; unset, the folder the
  // settings named at the start.
  std::function<QString()> romFolder;

protected:
  void paneShown() override;

private:
  void createWidgets();
  void connectWidgets();
  QToolButton* toolButton(const char* name, const QString& hint, int standardIcon);
  QToolButton* toolButton(const char* name, const QString& hint, const QIcon& icon);
  // Whether the menu program is set; says so when it is not.
  bool hasGBPack();
  QString gameFolder() const;
  void setTotalStyle(bool over);
  void showViewStyle(ViewStyle style);

  QToolBar* toolBar_ = nullptr;
  QToolButton* newButton_ = nullptr;
  QComboBox* flashSize_ = nullptr;
  QToolButton* flashButton_ = nullptr;
  QToolButton* removeButton_ = nullptr;
  QToolButton* buildButton_ = nullptr;
  QToolButton* openListButton_ = nullptr;
  QToolButton* saveListButton_ = nullptr;
  QLabel* total_ = nullptr;
  MultiGameListView* games_ = nullptr;
  QProgressBar* fill_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QActionGroup* viewGroup_ = nullptr;
  GameDropTarget* drops_ = nullptr;
  QString startRomFolder_;  // DIRECTORY/CurrentDir at the start
};

}  // namespace quelmix
