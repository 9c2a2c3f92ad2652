#pragma once
#include <QIcon>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/UfrmQuelmPane.h"
#include "library/GameDirectory.h"
#include "library/GuiGameDrag.h"
#include "library/UGameCache.h"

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

class TfrmMultiBuild;
class TGameListModel;
class TfrmPleaseWait;

// The game list: the games of the directory read last, filtered, sorted, commented, and dragged
// onto the other panes. Owns the game information cache and its file.
class TfrmGames : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmGames(QWidget* owner = nullptr);
  ~TfrmGames() override;  // writes the cache file when it changed

  // Writes the cache file now when the cache changed (the comments typed so far); an error box
  // when it cannot.
  void SaveCacheFile();
  // A comment reaches the cache file this long after the last keystroke, so that a crash or a
  // kill loses no more than that; a failure then is posted, not shown in a box (the close
  // tries again and says it there).
  int CacheSaveDelayMs = 2000;

  // Directory reading. The files are read on a thread of their own while the wait window is
  // up; the call returns when the list shows the read. A call while a read runs does nothing.
  void ReadDirectory(const QString& directory);
  void ClearCacheAndReread();
  bool Reading() const { return reading_; }

  void FillList();
  void UpdateSelectionSummary();
  void SetupColumns();
  void AddColumn(const QString& caption, int width);
  // Writes the comment box's text into the game shown in row (list order), its record and the cache.
  void ApplyComment(int row);

  void SaveSettings(TRegIniFile& settings) override;
  void LoadSettings(TRegIniFile& settings) override;

  // Event handlers, public so the menu and tests can reach them as the user would.
  void edtFilterChange();
  void GameName1Click(QAction* item);
  void lviewGamesColumnClick(int column);
  void lviewGamesClick();
  void lviewGamesChange();
  void comCommentChange();
  void LargeIcons1Click(QAction* item);
  void lviewGamesDblClick();
  // The game menu's items: what dropping the selected games on that pane does.
  void FlashToCartridge1Click();
  void PlayInEmulator1Click();
  void AddToMultiGameList1Click();
  // Opens the list's menu at pos (the view's viewport coordinates): the game items, enabled
  // with games selected, then the view styles.
  void PopupGameMenu(QAbstractItemView* view, const QPoint& pos);

  // 0 large icons, 1 small icons, 2 list, 3 report.
  int ViewStyle() const { return viewStyle_; }
  void SetViewStyle(int style);

  // The selected rows, in list order.
  std::vector<int> SelectedRows() const;
  // What the drop targets take: the selected games with their files' paths.
  std::vector<DraggedGame> SelectedGames() const;
  // Whether view is this pane's game list view (either style's view).
  bool IsGameView(const QObject* view) const;
  TGameListModel* Model() const { return model_; }

  TGameCache GameCache;
  std::vector<ListedGame> GameRecords;  // the last read, in the order found
  QString CurrentDirectory;
  int CachedCount = 0;
  int NewCount = 0;
  int SortColumn = 0;
  bool SortDescending = false;
  QString ColumnTypes;
  TfrmMultiBuild* MultiBuild = nullptr;  // not owned
  // The cartridge pane's and the emulator pane's drop, set by the main window: each takes the
  // dragged object (this pane's view) as a drop on it does.
  std::function<void(QObject* source)> OnDropOnCartridge;
  std::function<void(QObject* source)> OnDropOnEmulator;
  QString CacheFileName;                 // gbcache.ini in the program's folder

  QWidget* pnlTop = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* edtFilter = nullptr;
  QLabel* lblGameSize = nullptr;
  // The view the list shows now; the drag source. The report style uses a table, the other
  // three a list view; both show one model and share one selection.
  QAbstractItemView* lviewGames = nullptr;
  QTableView* lviewReport = nullptr;
  QListView* lviewIcons = nullptr;
  QStackedWidget* viewStack = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* pnlGameComment = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* comComment = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* GameName1 = nullptr;
  QAction* Comment1 = nullptr;
  QMenu* pmenuView = nullptr;
  QMenu* pmenuGame = nullptr;  // the list's own menu: the game items and pmenuView's styles
  QAction* FlashToCartridge1 = nullptr;
  QAction* PlayInEmulator1 = nullptr;
  QAction* AddToMultiGameList1 = nullptr;
  QActionGroup* viewGroup = nullptr;
  QAction* LargeIcons1 = nullptr;
  QAction* SmallIcons1 = nullptr;
  QAction* List1 = nullptr;
  QAction* Details1 = nullptr;
  QList<QIcon> ImageList1;  // 0 ordinary, 1 colour, 2 Super Game Boy

protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateWidgets();
  void ConnectWidgets();
  void SaveCacheSoon();
  void SaveCacheNow();
  void ShowComment(const QString& text);
  void FitIconGrid();

  // Runs the read on the reading thread and the window's events here until it is done.
  DirectoryRead ReadOffThread(const QString& directory, const TfrmPleaseWait& wait);
  // Waits for the reading thread, if one runs, and takes the cache back from it.
  void JoinRead();

  TGameListModel* model_ = nullptr;
  QTimer* saveTimer_ = nullptr;
  QString lastSaveFailure_;  // posted once until a save goes through
  int viewStyle_ = 3;
  bool reading_ = false;
  // The reading thread holds readCache_ (the cache, moved out of GameCache) and fills
  // readResult_; neither is touched here until it has been joined.
  std::unique_ptr<QThread> reader_;
  TGameCache readCache_;
  DirectoryRead readResult_;
};

}  // namespace quelmix
