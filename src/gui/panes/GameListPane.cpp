#include "gui/panes/GameListPane.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QTableView>
#include <QToolBar>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "gui/kit/Colours.h"
#include "core/common/AppPaths.h"
#include "gui/kit/Dialogs.h"
#include "core/common/QuelmixError.h"
#include "core/common/SettingsFile.h"
#include "gui/kit/PleaseWaitDialog.h"
#include "core/library/GameListModel.h"

namespace quelmix {

// Every item of the icon styles is one cell as large as the widest name needs: the list's uniform
// item sizes would otherwise take the first row's size and cut every longer name.
class GameCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void setCell(QSize cell) { cell_ = cell; }

protected:
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return cell_.isValid() ? cell_ : QStyledItemDelegate::sizeHint(option, index);
  }

private:
  QSize cell_;
};

namespace {

class GameReportView : public QTableView {
public:
  using QTableView::QTableView;

protected:
  void startDrag(Qt::DropActions) override { startGameDrag(this); }
};

class GameIconView : public QListView {
public:
  using QListView::QListView;

protected:
  void startDrag(Qt::DropActions) override { startGameDrag(this); }
};

// A 16 by 16 cartridge: grey shell, label in the game's colours.
QIcon cartridgeIcon(const QList<QColor>& label) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(QColor(170, 170, 175));
  p.drawRect(2, 0, 11, 15);           // shell
  p.fillRect(4, 2, 8, 7, Qt::white);  // label area
  const int stripe = 7 / static_cast<int>(label.size());
  for (int i = 0; i < label.size(); ++i) p.fillRect(4, 2 + i * stripe, 8, stripe, label[i]);
  p.fillRect(4, 12, 8, 2, QColor(200, 170, 60));  // contacts
  return QIcon(pm);
}

// Comments live in a single-byte file, one per line: no line breaks or other control
// characters, nothing beyond one byte.
class CommentValidator : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    for (QChar c : input)
      if (c.unicode() < 0x20 || c.unicode() > 0xFF || c.unicode() == 0x7F) return Invalid;
    return Acceptable;
  }
};

class WaitCursor {
public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

GameListPane::GameListPane(QWidget* owner) : Pane(owner) {
  setObjectName("TfrmGames");
  groupFrame->setTitle("Rom List. Drag a rom to the emulator, the GBExchanger, or the Multi-Rom builder.");
  cacheFileName_ = AppPaths::dataFile("gbcache.ini");
  createWidgets();
  connectWidgets();
  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  connect(saveTimer_, &QTimer::timeout, this, [this] { saveCacheNow(); });
  // FormCreate: the cache first, the columns whatever came of the load.
  guardedUi(this, [this] { loadCacheFile(gameCache, cacheFileName_); });
  setupColumns();
  // The list gives way first when the window is squeezed, down to a few rows (measured once the
  // columns give the header its height).
  viewStack_->setMinimumHeight(
      std::max(heightForRows(*reportView_, kSmallestRows), heightForRows(*iconView_, kSmallestRows)));
}

GameListPane::~GameListPane() {
  // FormDestroy: written back when it changed; a read under way ends first.
  saveCacheFile();
  // The views go after this pane's records, with the base's children: a focus that moves into
  // a list as the tool bar goes would otherwise read freed records through the selection.
  reportView_->selectionModel()->disconnect(this);
}

void GameListPane::saveCacheFile() {
  joinRead();  // a read under way holds the cache: it is written with that read's new games
  saveTimer_->stop();
  // Unchanged, the file is as the cache has it; only a first start has no file yet.
  if (!gameCache.changed() && QFileInfo::exists(cacheFileName_)) return;
  if (guardedUi(this, [this] { gameCache.saveToFile(cacheFileName_); })) lastSaveFailure_.clear();
}

void GameListPane::saveCacheSoon() { saveTimer_->start(std::max(0, cacheSaveDelayMs)); }

void GameListPane::saveCacheNow() {
  // The reading thread holds the cache; the read's end brings it back.
  if (reading_) {
    saveCacheSoon();
    return;
  }
  if (!gameCache.changed()) return;
  try {
    gameCache.saveToFile(cacheFileName_);
    lastSaveFailure_.clear();
  } catch (const std::exception& e) {
    const QString text = errorText(e);
    if (text != lastSaveFailure_) statusMessage(kMessageError, text);
    lastSaveFailure_ = text;
  }
}

void GameListPane::createWidgets() {
  auto* client = new QVBoxLayout(clientArea);
  client->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);

  filterBar_ = new QWidget(clientArea);
  filterBar_->setObjectName("pnlTop");
  filterBar_->setFixedHeight(26);
  auto* top = new QHBoxLayout(filterBar_);
  top->setContentsMargins(0, 0, 0, 0);
  toolBar_ = new QToolBar(filterBar_);
  toolBar_->setObjectName("ToolBar1");
  toolBar_->setMovable(false);
  top->addWidget(toolBar_);
  toolBar_->addSeparator()->setObjectName("ToolButton1");
  auto* filterLabel = new QLabel("&Filter:", toolBar_);
  filterLabel->setObjectName("Label1");
  toolBar_->addWidget(filterLabel);
  toolBar_->addSeparator()->setObjectName("ToolButton2");
  filterEdit_ = new QLineEdit(toolBar_);
  filterEdit_->setObjectName("edtFilter");
  filterEdit_->setToolTip("Type to filter game list.");
  filterEdit_->setContextMenuPolicy(Qt::CustomContextMenu);
  filterLabel->setBuddy(filterEdit_);
  toolBar_->addWidget(filterEdit_);
  toolBar_->addSeparator()->setObjectName("ToolButton3");
  selectionSummary_ = new QLabel(toolBar_);
  selectionSummary_->setObjectName("lblGameSize");
  selectionSummary_->setFont(QFont("Arial", 8));
  setTextColour(selectionSummary_, kMaroon);
  toolBar_->addWidget(selectionSummary_);

  // Which columns the filter looks in: the filter box's own menu.
  filterMenu_ = new QMenu(this);
  filterMenu_->setObjectName("PopupMenu1");
  filterByName_ = filterMenu_->addAction("Game Name");
  filterByName_->setObjectName("GameName1");
  filterByComment_ = filterMenu_->addAction("Comment");
  filterByComment_->setObjectName("Comment1");
  for (QAction* a : {filterByName_, filterByComment_}) {
    a->setCheckable(true);
    a->setChecked(true);
  }

  model_ = new GameListModel(&gameRecords, this);
  // Ordinary, colour, Super Game Boy.
  model_->setDecorations(
      {QVariant::fromValue(cartridgeIcon({QColor(80, 80, 90)})),
       QVariant::fromValue(cartridgeIcon({QColor(220, 40, 40), QColor(40, 170, 40), QColor(40, 80, 220)})),
       QVariant::fromValue(cartridgeIcon({QColor(200, 30, 30), QColor(240, 200, 0)}))});

  auto* listAndComment = new QSplitter(Qt::Vertical, clientArea);
  listAndComment->setObjectName("Splitter1");
  listAndComment->setHandleWidth(3);
  listAndComment->setChildrenCollapsible(false);
  viewStack_ = new QStackedWidget(listAndComment);
  viewStack_->setObjectName("viewStack");

  reportView_ = new GameReportView(viewStack_);
  iconView_ = new GameIconView(viewStack_);
  reportView_->setModel(model_);
  iconView_->setModel(model_);
  iconView_->setSelectionModel(reportView_->selectionModel());
  reportView_->verticalHeader()->hide();
  reportView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  reportView_->verticalHeader()->setDefaultSectionSize(QFontMetrics(QFont("Arial", 8)).height() + 4);
  reportView_->horizontalHeader()->setSectionsClickable(true);
  reportView_->horizontalHeader()->setHighlightSections(false);
  reportView_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  reportView_->setShowGrid(true);
  reportView_->setWordWrap(false);
  reportView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  iconView_->setUniformItemSizes(true);
  iconView_->setMovement(QListView::Static);
  iconView_->setResizeMode(QListView::Adjust);
  iconView_->setLayoutMode(QListView::Batched);
  iconView_->setBatchSize(1000);
  iconView_->setSelectionRectVisible(true);
  iconCells_ = new GameCellDelegate(iconView_);
  iconView_->setItemDelegate(iconCells_);
  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(reportView_), static_cast<QAbstractItemView*>(iconView_)}) {
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setDragEnabled(true);
    v->setDragDropMode(QAbstractItemView::DragOnly);
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    // Game names and the rest are Latin text: drawn without the shaping that scripts such as
    // Arabic need, a list of thousands repaints in a fraction of the time.
    QFont font("Arial", 8);
    font.setStyleStrategy(QFont::PreferNoShaping);
    v->setFont(font);
    v->setIconSize(QSize(16, 16));
    keepSelectionVisible(v);
    setTextColour(v, kBlue);
    v->viewport()->installEventFilter(this);
    viewStack_->addWidget(v);
  }

  auto* commentPanel = new QFrame(listAndComment);
  commentPanel->setObjectName("pnlGameComment");
  commentPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  commentPanel->setMinimumHeight(30);
  auto* comment = new QHBoxLayout(commentPanel);
  comment->setContentsMargins(4, 2, 6, 2);  // the box ends 6 pixels short of the panel's edge
  auto* commentLabel = new QLabel("Comment:", commentPanel);
  commentLabel->setObjectName("Label2");
  comment->addWidget(commentLabel);
  commentBox_ = new QComboBox(commentPanel);
  commentBox_->setObjectName("comComment");
  commentBox_->setEditable(true);
  commentBox_->setInsertPolicy(QComboBox::NoInsert);
  // Every keystroke is an edit of its own; completing "R" to "Rating 1" would not be.
  commentBox_->setCompleter(nullptr);
  commentBox_->addItems({"Rating 1", "Rating 2", "Rating 3", "Rating 4", "Rating 5", "Classic"});
  commentBox_->setCurrentIndex(-1);
  commentBox_->lineEdit()->setValidator(new CommentValidator(commentBox_));
  setBaseColour(commentBox_, kWhite);
  comment->addWidget(commentBox_, 1);
  listAndComment->addWidget(viewStack_);
  listAndComment->addWidget(commentPanel);
  listAndComment->setStretchFactor(0, 1);
  listAndComment->setStretchFactor(1, 0);

  viewMenu_ = new QMenu(this);
  viewMenu_->setObjectName("pmenuView");
  viewGroup_ = new QActionGroup(this);
  viewGroup_->setExclusive(true);
  const auto styleItem = [this](const char* name, const QString& caption, ViewStyle style) {
    QAction* action = viewMenu_->addAction(caption);
    action->setObjectName(name);
    action->setCheckable(true);
    action->setData(int(style));
    viewGroup_->addAction(action);
    return action;
  };
  largeIconsItem_ = styleItem("LargeIcons1", "&Large Icons", ViewStyle::LargeIcons);
  smallIconsItem_ = styleItem("SmallIcons1", "&Small Icons", ViewStyle::SmallIcons);
  listItem_ = styleItem("List1", "Li&st", ViewStyle::List);
  detailsItem_ = styleItem("Details1", "&Details", ViewStyle::Details);

  gameMenu_ = new QMenu(this);
  gameMenu_->setObjectName("pmenuGame");
  flashToCartridge_ = gameMenu_->addAction("&Flash to cartridge");
  flashToCartridge_->setObjectName("FlashToCartridge1");
  playInEmulator_ = gameMenu_->addAction("&Play in emulator");
  playInEmulator_->setObjectName("PlayInEmulator1");
  addToMultiGameList_ = gameMenu_->addAction("&Add to multi-game list");
  addToMultiGameList_->setObjectName("AddToMultiGameList1");
  gameMenu_->addSeparator();
  gameMenu_->addActions(viewMenu_->actions());

  client->addWidget(filterBar_);
  client->addWidget(listAndComment, 1);
  setViewStyle(ViewStyle::Details);  // when created; the saved style comes with the settings
}

void GameListPane::connectWidgets() {
  connect(filterEdit_, &QLineEdit::textChanged, this, [this] {
    fillList();
    scrollToFirstGame();
  });
  connect(filterEdit_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { filterMenu_->popup(filterEdit_->mapToGlobal(at)); });
  // The item's check mark has flipped with the click; the filter follows.
  connect(filterByName_, &QAction::triggered, this, &GameListPane::fillList);
  connect(filterByComment_, &QAction::triggered, this, &GameListPane::fillList);
  connect(reportView_->horizontalHeader(), &QHeaderView::sectionClicked, this, &GameListPane::sortByColumn);
  // A width the program did not set is the user's: reads no longer fit the columns.
  connect(reportView_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    if (!settingColumns_) columnsSetByUser_ = true;
  });
  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(reportView_), static_cast<QAbstractItemView*>(iconView_)})
    connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& at) { popupGameMenu(v, at); });
  QItemSelectionModel* selection = reportView_->selectionModel();
  connect(selection, &QItemSelectionModel::selectionChanged, this, &GameListPane::showSelectedComment);
  connect(selection, &QItemSelectionModel::currentChanged, this, &GameListPane::showSelectedComment);
  // Only the user's edits and choices apply a comment; text set by the selection does not.
  connect(commentBox_->lineEdit(), &QLineEdit::textEdited, this, &GameListPane::commentEdited);
  connect(commentBox_, &QComboBox::activated, this, &GameListPane::commentEdited);
  connect(viewGroup_, &QActionGroup::triggered, this,
          [this](QAction* item) { setViewStyle(ViewStyle(item->data().toInt())); });
  connect(flashToCartridge_, &QAction::triggered, this, &GameListPane::flashSelectedGames);
  connect(playInEmulator_, &QAction::triggered, this, &GameListPane::playSelectedGames);
  connect(addToMultiGameList_, &QAction::triggered, this, &GameListPane::addSelectedToMultiGameList);
}

void GameListPane::popupGameMenu(QAbstractItemView* view, const QPoint& pos) {
  const bool selected = !selectedRows().empty();
  flashToCartridge_->setEnabled(selected && onDropOnCartridge);
  playInEmulator_->setEnabled(selected && onDropOnEmulator);
  addToMultiGameList_->setEnabled(selected && onDropOnMultiGame);
  gameMenu_->popup(view->viewport()->mapToGlobal(pos));
}

void GameListPane::flashSelectedGames() {
  if (onDropOnCartridge) onDropOnCartridge(shownView_);
}

void GameListPane::playSelectedGames() {
  if (onDropOnEmulator) onDropOnEmulator(shownView_);
}

void GameListPane::addSelectedToMultiGameList() {
  if (onDropOnMultiGame) onDropOnMultiGame(shownView_);
}

bool GameListPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == reportView_->viewport() || watched == iconView_->viewport()) {
    // The list's click and double click: anywhere in the list, on an item or not.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      QTimer::singleShot(0, this, &GameListPane::updateSelectionSummary);
    } else if (event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      QTimer::singleShot(0, this, &GameListPane::addSelectedToMultiGameList);
    }
  }
  return Pane::eventFilter(watched, event);
}

void GameListPane::paneShown() {
  updateSelectionSummary();
  for (QAction* a : toolBar_->actions())
    if (QWidget* w = toolBar_->widgetForAction(a)) w->setFixedHeight(20);
}

void GameListPane::setupColumns() {
  settingColumns_ = true;
  for (const GameColumnInfo& column : kGameColumns) addColumn(QString(column.caption), column.width);
  settingColumns_ = false;
}

void GameListPane::fitColumns() {
  if (columnsSetByUser_) return;
  settingColumns_ = true;
  // Qt measures the rows in view and up to a thousand more, so a large folder costs no more.
  for (int column = 0; column < model_->columnCount(); ++column) reportView_->resizeColumnToContents(column);
  settingColumns_ = false;
}

void GameListPane::scrollToFirstGame() {
  if (model_->rowCount() == 0) return;
  // The shown view alone: the hidden one would lay out every game at each keystroke.
  shownView_->scrollTo(model_->index(0, 0));
}

void GameListPane::addColumn(const QString& caption, int width) {
  if (!model_->addColumn(caption, width)) throw QuelmixError("Lsit create fialed.");
  reportView_->horizontalHeader()->resizeSection(model_->columnCount() - 1, width);
}

void GameListPane::readDirectory(const QString& directory) {
  // The read under way fills the list; a second one would take the cache from under it.
  if (reading_) return;
  reading_ = true;
  QPointer<GameListPane> alive(this);
  auto wait = PleaseWaitDialog::showForRead();
  statusMessage(kMessageProgress, "Reading Directory...");
  DirectoryRead read;
  {
    WaitCursor cursor;
    model_->showRows({});  // the list never shows records that are going away
    gameRecords.clear();
    cachedCount = 0;
    newCount = 0;
    read = readOffThread(directory, *wait);
  }
  if (!alive) return;  // freed meanwhile: its destructor waited for the read and saved the cache
  reading_ = false;
  gameRecords = std::move(read.games);
  widestName_ = -1;
  cachedCount = read.cachedCount;
  newCount = read.newCount;
  fillList();
  fitColumns();
  currentDirectory = directory;
  statusMessage(kMessageProgress, readCountsText(cachedCount, newCount));
  updateSelectionSummary();
}

DirectoryRead GameListPane::readOffThread(const QString& directory, const PleaseWaitDialog& wait) {
  // The window's events go on meanwhile, so the wait window paints and its animation moves;
  // the user's input waits for the end, as it would for a read on this thread. A close from
  // the desktop is input too; one from the program ends the loop early and the read is waited for.
  QEventLoop loop;
  QPointer<GameListPane> alive(this);
  bool started = false;
  const auto start = [this, &alive, &started, &loop, directory] {
    if (started) return;
    started = true;
    if (!alive) {
      loop.quit();
      return;
    }
    reader_.reset(QThread::create([this, directory] { readResult_ = scanDirectory(directory, readCache_); }));
    readCache_ = std::move(gameCache);  // the reading thread's alone until JoinRead
    connect(reader_.get(), &QThread::finished, &loop, &QEventLoop::quit);
    reader_->start();
  };
  // The read starts once the wait window is on the screen; one that never gets there (a
  // desktop that does not show it) holds the read up no longer than this.
  constexpr int kLongestWaitForPaintMs = 300;
  connect(&wait, &PleaseWaitDialog::drawn, &loop, start);
  QTimer::singleShot(kLongestWaitForPaintMs, &loop, start);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!alive) return {};
  start();
  joinRead();
  return std::move(readResult_);
}

void GameListPane::joinRead() {
  if (!reader_) return;
  reader_->wait();
  reader_.reset();
  gameCache = std::move(readCache_);
}

void GameListPane::clearCacheAndReread() {
  if (reading_) return;  // the cache is being read into
  gameCache.clear();
  readDirectory(currentDirectory);
}

void GameListPane::fitIconGrid() {
  // Every item of the icon styles gets the same cell: as wide as the widest name of the folder
  // needs, never narrower than the designed cell, so that no name is cut. The names are measured
  // once a read, not at every filter keystroke.
  if (viewStyle_ == ViewStyle::Details) return;
  const QFontMetrics metrics(iconView_->font());
  if (widestName_ < 0) {
    widestName_ = 0;
    for (const ListedGame& game : gameRecords)
      widestName_ = std::max(widestName_, metrics.horizontalAdvance(game.record.gameName));
  }
  constexpr int kPadding = 12;  // the item's margins on both sides and the focus frame
  QSize cell;
  if (viewStyle_ == ViewStyle::LargeIcons)
    cell = QSize(std::max(96, widestName_ + kPadding), 32 + 2 * metrics.height() + 8);
  else
    cell = QSize(std::max(160, 16 + widestName_ + 2 * kPadding), std::max(16, metrics.height()) + 4);
  iconCells_->setCell(cell);
  iconView_->setGridSize(cell);
}

void GameListPane::fillList() {
  model_->showRows(
      filterGames(gameRecords, filterEdit_->text(), filterByName_->isChecked(), filterByComment_->isChecked()));
  fitIconGrid();
  if (model_->rowCount() == 1) {
    const QModelIndex only = model_->index(0, 0);
    reportView_->selectionModel()->setCurrentIndex(only,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  showSelectedComment();
}

std::vector<int> GameListPane::selectedRows() const {
  const int count = model_->rowCount();
  std::vector<char> marked(static_cast<size_t>(count), 0);
  for (const QItemSelectionRange& range : reportView_->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom() && row < count; ++row) marked[static_cast<size_t>(row)] = 1;
  std::vector<int> rows;
  for (int row = 0; row < count; ++row)
    if (marked[static_cast<size_t>(row)]) rows.push_back(row);
  return rows;
}

void GameListPane::updateSelectionSummary() {
  const std::vector<int> rows = selectedRows();
  qint64 size = 0;
  for (int row : rows) size += model_->game(row).record.fileSize.toLongLong();
  selectionSummary_->setText(QString::number(rows.size()) + " roms selected of " + QString::number(model_->rowCount()) +
                             ". Size: " + QString::number(size) + "K");
}

void GameListPane::sortByColumn(int column) {
  if (column == sortColumn_)
    sortDescending_ = !sortDescending_;
  else
    sortDescending_ = false;
  sortColumn_ = column;
  model_->sortRows(column, sortDescending_);
}

void GameListPane::showComment(const QString& text) {
  // Text put into the box by the selection is no edit: it reaches no record.
  commentBox_->setEditText(text);
}

void GameListPane::showSelectedComment() {
  const std::vector<int> rows = selectedRows();
  showComment(rows.size() == 1 ? model_->game(rows.front()).record.comment : QString());
}

void GameListPane::commentEdited() {
  guardedUi(this, [this] {
    for (int row : selectedRows()) applyComment(row);
  });
  model_->recordsChanged(kFieldComment);
  if (gameCache.changed()) saveCacheSoon();
}

void GameListPane::applyComment(int row) {
  const QString text = commentBox_->currentText();
  ListedGame& game = gameRecords[static_cast<size_t>(model_->recordIndex(row))];
  // The cache knows the game by its name on disk: two names that read the same stay apart.
  gameCache.setItem(game.diskName, kFieldComment, text);
  game.record.comment = text;
}

QAction* GameListPane::styleItem(ViewStyle style) const {
  switch (style) {
    case ViewStyle::LargeIcons:
      return largeIconsItem_;
    case ViewStyle::SmallIcons:
      return smallIconsItem_;
    case ViewStyle::List:
      return listItem_;
    case ViewStyle::Details:
      break;
  }
  return detailsItem_;
}

void GameListPane::setViewStyle(ViewStyle style) {
  viewStyle_ = style;
  styleItem(style)->setChecked(true);
  const bool details = style == ViewStyle::Details;
  QAbstractItemView* now = details ? static_cast<QAbstractItemView*>(reportView_) : iconView_;
  QAbstractItemView* other = details ? static_cast<QAbstractItemView*>(iconView_) : reportView_;
  if (style == ViewStyle::LargeIcons) {
    iconView_->setViewMode(QListView::IconMode);
    iconView_->setFlow(QListView::LeftToRight);
    iconView_->setIconSize(QSize(32, 32));
    iconView_->setWordWrap(true);
  } else if (!details) {
    iconView_->setViewMode(QListView::ListMode);
    iconView_->setFlow(style == ViewStyle::SmallIcons ? QListView::LeftToRight : QListView::TopToBottom);
    iconView_->setIconSize(QSize(16, 16));
    iconView_->setWordWrap(false);
  }
  fitIconGrid();
  iconView_->setWrapping(true);
  iconView_->setMovement(QListView::Static);
  // Both the view mode and a static movement turn the list's dragging off; the games are
  // dragged out of every style.
  iconView_->setDragEnabled(true);
  iconView_->setDragDropMode(QAbstractItemView::DragOnly);
  // Whichever view is shown is the list: it carries the name the drop targets and tests look for.
  other->setObjectName("lviewGamesHidden");
  now->setObjectName("lviewGames");
  const QModelIndex current = reportView_->selectionModel()->currentIndex();
  viewStack_->setCurrentWidget(now);
  shownView_ = now;
  if (current.isValid()) now->scrollTo(current);
}

void GameListPane::focusFilter() { filterEdit_->setFocus(); }

void GameListPane::setCommentsLocked(bool locked) { commentBox_->setEnabled(!locked); }

void GameListPane::saveSettings(SettingsFile& settings) {
  settings.writeInteger("GAMELIST", "VIEWSTYLE", int(viewStyle_));
}

void GameListPane::loadSettings(SettingsFile& settings) {
  const std::optional<ViewStyle> style =
      viewStyleFromNumber(settings.readInteger("GAMELIST", "VIEWSTYLE", int(ViewStyle::Details)));
  if (style) {
    setViewStyle(*style);
  } else if (QAction* checked = viewGroup_->checkedAction()) {
    // Not a style the program writes: no item checked, the view stays as it is.
    checked->setChecked(false);
  }
}

bool GameListPane::isGameView(const QObject* view) const { return view && (view == reportView_ || view == iconView_); }

std::vector<DraggedGame> GameListPane::selectedGames() const {
  std::vector<DraggedGame> games;
  for (int row : selectedRows()) {
    const ListedGame& g = model_->game(row);
    games.push_back(DraggedGame{g.record.gameName, imageIndexOf(g.record), g.record.gameSize, g.record.fileName,
                                joinPath(currentDirectory, g.diskName), g.record.fileSize});
  }
  return games;
}

}  // namespace quelmix
