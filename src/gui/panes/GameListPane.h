#pragma once
#include <QIcon>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "gui/kit/Pane.h"
#include "core/library/GameDirectory.h"
#include "gui/kit/GameDrag.h"
#include "core/library/GameCache.h"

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

class MultiGamePane;
class GameListModel;
class PleaseWaitDialog;

// The game list: the games of the directory read last, filtered, sorted, commented, and dragged
// onto the other panes. Owns the game information cache and its file.
class GameListPane : public Pane {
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

  void fillList();
  void updateSelectionSummary();
  void setupColumns();
  void addColumn(const QString& caption, int width);
  // Writes the comment box's text into the game shown in row (list order), its record and the cache.
  void applyComment(int row);

  void saveSettings(SettingsFile& settings) override;
  void loadSettings(SettingsFile& settings) override;

  // Event handlers, public so the menu and tests can reach them as the user would.
  void edtFilterChange();
  void gameName1Click(QAction* item);
  void lviewGamesColumnClick(int column);
  void lviewGamesClick();
  void lviewGamesChange();
  void comCommentChange();
  void largeIcons1Click(QAction* item);
  void lviewGamesDblClick();
  // The game menu's items: what dropping the selected games on that pane does.
  void flashToCartridge1Click();
  void playInEmulator1Click();
  void addToMultiGameList1Click();
  // Opens the list's menu at pos (the view's viewport coordinates): the game items, enabled
  // with games selected, then the view styles.
  void popupGameMenu(QAbstractItemView* view, const QPoint& pos);

  // 0 large icons, 1 small icons, 2 list, 3 report.
  int viewStyle() const { return viewStyle_; }
  void setViewStyle(int style);

  // The selected rows, in list order.
  std::vector<int> selectedRows() const;
  // What the drop targets take: the selected games with their files' paths.
  std::vector<DraggedGame> selectedGames() const;
  // Whether view is this pane's game list view (either style's view).
  bool isGameView(const QObject* view) const;
  GameListModel* model() const { return model_; }

  GameCache gameCache;
  std::vector<ListedGame> gameRecords;  // the last read, in the order found
  QString currentDirectory;
  int cachedCount = 0;
  int newCount = 0;
  int sortColumn = 0;
  bool sortDescending = false;
  QString columnTypes;
  MultiGamePane* multiBuild = nullptr;  // not owned
  // The cartridge pane's and the emulator pane's drop, set by the main window: each takes the
  // dragged object (this pane's view) as a drop on it does.
  std::function<void(QObject* source)> onDropOnCartridge;
  std::function<void(QObject* source)> onDropOnEmulator;
  QString cacheFileName;                 // gbcache.ini in the program's folder

  QWidget* pnlTop = nullptr;
  QToolBar* toolBar1 = nullptr;
  QLabel* label1 = nullptr;
  QLineEdit* edtFilter = nullptr;
  QLabel* lblGameSize = nullptr;
  // The view the list shows now; the drag source. The report style uses a table, the other
  // three a list view; both show one model and share one selection.
  QAbstractItemView* lviewGames = nullptr;
  QTableView* lviewReport = nullptr;
  QListView* lviewIcons = nullptr;
  QStackedWidget* viewStack = nullptr;
  QSplitter* splitter1 = nullptr;
  QWidget* pnlGameComment = nullptr;
  QLabel* label2 = nullptr;
  QComboBox* comComment = nullptr;
  QMenu* popupMenu1 = nullptr;
  QAction* gameName1 = nullptr;
  QAction* comment1 = nullptr;
  QMenu* pmenuView = nullptr;
  QMenu* pmenuGame = nullptr;  // the list's own menu: the game items and pmenuView's styles
  QAction* flashToCartridge1 = nullptr;
  QAction* playInEmulator1 = nullptr;
  QAction* addToMultiGameList1 = nullptr;
  QActionGroup* viewGroup = nullptr;
  QAction* largeIcons1 = nullptr;
  QAction* smallIcons1 = nullptr;
  QAction* list1 = nullptr;
  QAction* details1 = nullptr;
  QList<QIcon> imageList1;  // 0 ordinary, 1 colour, 2 Super Game Boy

protected:
  void formShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void createWidgets();
  void connectWidgets();
  void saveCacheSoon();
  void saveCacheNow();
  void showComment(const QString& text);
  void fitIconGrid();

  // Runs the read on the reading thread and the window's events here until it is done.
  DirectoryRead readOffThread(const QString& directory, const PleaseWaitDialog& wait);
  // Waits for the reading thread, if one runs, and takes the cache back from it.
  void joinRead();

  GameListModel* model_ = nullptr;
  QTimer* saveTimer_ = nullptr;
  QString lastSaveFailure_;  // posted once until a save goes through
  int viewStyle_ = 3;
  bool reading_ = false;
  // The reading thread holds readCache_ (the cache, moved out of GameCache) and fills
  // readResult_; neither is touched here until it has been joined.
  std::unique_ptr<QThread> reader_;
  GameCache readCache_;
  DirectoryRead readResult_;
};

}  // namespace quelmix
