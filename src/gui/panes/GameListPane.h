#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/library/GameCache.h"
#include "core/library/GameDirectory.h"
#include "gui/kit/GameDrag.h"
#include "gui/kit/Pane.h"
#include "gui/kit/ViewStyle.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPoint;
class QAbstractItemView;
class QSplitter;
class QStackedWidget;
class QTableView;
class QThread;
class QTimer;
class QToolBar;

namespace quelmix {

class GameCellDelegate;
class GameListModel;
class PleaseWaitDialog;

// The game list: the games of the directory read last, filtered, sorted, commented, and dragged
// onto the other panes. Owns the game information cache and its file.
class GameListPane : public Pane, public GameDragSource {
  Q_OBJECT
public:
  explicit GameListPane(QWidget* owner = nullptr);
  ~GameListPane() override;  // writes the cache file when it changed

  // Writes the cache file now when the cache changed (the comments typed so far); an error box
  // when it cannot.
  void saveCacheFile();
  // A comment reaches the cache file this long after the last keystroke, so that a crash or a
  // kill loses no more than that; a failure then is posted, not shown in a box (the close
  // tries again and says it there).
  int cacheSaveDelayMs = 2000;

  // Directory reading. The files are read on a thread of their own while the wait window is
  // up; the call returns when the list shows the read. A call while a read runs does nothing.
  void readDirectory(const QString& directory);
  void clearCacheAndReread();
  bool reading() const { return reading_; }

  // Shows the games that pass the filter, in directory order.
  void fillList();
  // The "N roms selected of M" line; the user's clicks in the list refresh it, nothing else.
  void updateSelectionSummary();
  // A click on a column's header: sorts by it, the second click on the same column reversed.
  void sortByColumn(int column);
  int sortColumn() const { return sortColumn_; }
  bool sortDescending() const { return sortDescending_; }
  // One letter a column: S text, N number, D date and time.

  void saveSettings(SettingsFile& settings) override;
  void loadSettings(SettingsFile& settings) override;

  // The game menu's items and the list's double click: what dropping the selected games on
  // that pane does.
  void flashSelectedGames();
  void playSelectedGames();
  void addSelectedToMultiGameList();
  // Opens the list's menu at pos (the view's viewport coordinates): the game items, enabled
  // with games selected, then the view styles.
  void popupGameMenu(QAbstractItemView* view, const QPoint& pos);

  ViewStyle viewStyle() const { return viewStyle_; }
  void setViewStyle(ViewStyle style);

  // Puts the keyboard focus into the filter box.
  void focusFilter();
  // Locked, the comment box takes no typing.
  void setCommentsLocked(bool locked);

  // The selected rows, in list order.
  std::vector<int> selectedRows() const;
  // What the drop targets take: the selected games with their files' paths.
  std::vector<DraggedGame> selectedGames() const override;
  // Whether view is this pane's game list view (either style's view).
  bool isGameView(const QObject* view) const override;
  GameListModel* model() const { return model_; }
  // The two views of the one model: a table for the details, a list view for the other styles.
  QTableView* reportView() const { return reportView_; }
  QListView* iconView() const { return iconView_; }

  GameCache gameCache;
  std::vector<ListedGame> gameRecords;  // the last read, in the order found
  QString currentDirectory;
  int cachedCount = 0;
  int newCount = 0;
  // What dropping the selection on the other panes does, set by the main window: each takes
  // the dragged object (this pane's view) as a drop on that pane does.
  std::function<void(QObject* source)> onDropOnCartridge;
  std::function<void(QObject* source)> onDropOnEmulator;
  std::function<void(QObject* source)> onDropOnMultiGame;
  // The view the list shows now (reportView or iconView); the drag source.
  QAbstractItemView* shownView() const { return shownView_; }

protected:
  void paneShown() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void createWidgets();
  void connectWidgets();
  void setupColumns();
  void addColumn(const QString& caption, int width);
  // Writes the comment box's text into the game shown in row (list order), its record and the cache.
  void applyComment(int row);
  void commentEdited();
  void showSelectedComment();
  void saveCacheSoon();
  void saveCacheNow();
  void showComment(const QString& text);
  void fitIconGrid();
  // Each column as wide as its texts, until the user sets a width.
  void fitColumns();
  void scrollToFirstGame();
  QAction* styleItem(ViewStyle style) const;

  // Runs the read on the reading thread and the window's events here until it is done.
  DirectoryRead readOffThread(const QString& directory, const PleaseWaitDialog& wait);
  // Waits for the reading thread, if one runs, and takes the cache back from it.
  void joinRead();

  QString cacheFileName_;  // gbcache.ini in the program's folder
  int sortColumn_ = 0;
  bool sortDescending_ = false;

  QWidget* filterBar_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;
  QLabel* selectionSummary_ = nullptr;
  QTableView* reportView_ = nullptr;
  QListView* iconView_ = nullptr;
  QStackedWidget* viewStack_ = nullptr;
  QComboBox* commentBox_ = nullptr;
  QMenu* filterMenu_ = nullptr;
  QAction* filterByName_ = nullptr;
  QAction* filterByComment_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* gameMenu_ = nullptr;  // the list's own menu: the game items and the view styles
  QAction* flashToCartridge_ = nullptr;
  QAction* playInEmulator_ = nullptr;
  QAction* addToMultiGameList_ = nullptr;
  QActionGroup* viewGroup_ = nullptr;
  QAction* largeIconsItem_ = nullptr;
  QAction* smallIconsItem_ = nullptr;
  QAction* listItem_ = nullptr;
  QAction* detailsItem_ = nullptr;

  GameListModel* model_ = nullptr;
  QTimer* saveTimer_ = nullptr;
  QString lastSaveFailure_;  // posted once until a save goes through
  ViewStyle viewStyle_ = ViewStyle::Details;
  bool reading_ = false;
  // The reading thread holds readCache_ (the cache, moved out of GameCache) and fills
  // readResult_; neither is touched here until it has been joined.
  std::unique_ptr<QThread> reader_;
  GameCache readCache_;
  DirectoryRead readResult_;
  QAbstractItemView* shownView_ = nullptr;
  GameCellDelegate* iconCells_ = nullptr;
  int widestName_ = -1;  // the widest game name of the read in the list's font; -1 not measured
  bool settingColumns_ = false;
  bool columnsSetByUser_ = false;
};

}  // namespace quelmix
