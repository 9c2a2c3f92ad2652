#include "gui/panes/GameListPane.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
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
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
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
#include "gui/panes/MultiGamePane.h"

namespace quelmix {

namespace {

// The drag carries nothing but its type: the drop asks the source view for the selection.
void startGameDrag(QAbstractItemView* view) {
  auto* drag = new QDrag(view);
  drag->setMimeData(view->model()->mimeData({}));
  const QModelIndex current = view->currentIndex();
  const QVariant icon = current.isValid() ? view->model()->data(current.siblingAtColumn(0), Qt::DecorationRole) : QVariant();
  if (icon.canConvert<QIcon>()) drag->setPixmap(icon.value<QIcon>().pixmap(16, 16));
  drag->exec(Qt::CopyAction);
}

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
  pnlUnderClient->setTitle("Rom List. Drag a rom to the emulator, the GBExchanger, or the Multi-Rom builder.");
  cacheFileName = AppPaths::dataFile("gbcache.ini");
  createWidgets();
  connectWidgets();
  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  connect(saveTimer_, &QTimer::timeout, this, [this] { saveCacheNow(); });
  // FormCreate: the cache first, the columns whatever came of the load.
  guardedUi(this, [this] { loadCacheFile(gameCache, cacheFileName); });
  setupColumns();
}

GameListPane::~GameListPane() {
  // FormDestroy: written back when it changed; a read under way ends first.
  saveCacheFile();
  // The views go after this pane's records, with the base's children: a focus that moves into
  // a list as the tool bar goes would otherwise read freed records through the selection.
  lviewReport->selectionModel()->disconnect(this);
}

void GameListPane::saveCacheFile() {
  joinRead();  // a read under way holds the cache: it is written with that read's new games
  saveTimer_->stop();
  // Unchanged, the file is as the cache has it; only a first start has no file yet.
  if (!gameCache.changed() && QFileInfo::exists(cacheFileName)) return;
  if (guardedUi(this, [this] { gameCache.saveToFile(cacheFileName); })) lastSaveFailure_.clear();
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
    gameCache.saveToFile(cacheFileName);
    lastSaveFailure_.clear();
  } catch (const std::exception& e) {
    const QString text = errorText(e);
    if (text != lastSaveFailure_) statusMessage(clMsgError, text);
    lastSaveFailure_ = text;
  }
}

void GameListPane::createWidgets() {
  auto* client = new QVBoxLayout(pnlClient);
  client->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);

  pnlTop = new QWidget(pnlClient);
  pnlTop->setObjectName("pnlTop");
  pnlTop->setFixedHeight(26);
  auto* top = new QHBoxLayout(pnlTop);
  top->setContentsMargins(0, 0, 0, 0);
  toolBar1 = new QToolBar(pnlTop);
  toolBar1->setObjectName("ToolBar1");
  toolBar1->setMovable(false);
  top->addWidget(toolBar1);
  toolBar1->addSeparator()->setObjectName("ToolButton1");
  label1 = new QLabel("&Filter:", toolBar1);
  label1->setObjectName("Label1");
  toolBar1->addWidget(label1);
  toolBar1->addSeparator()->setObjectName("ToolButton2");
  edtFilter = new QLineEdit(toolBar1);
  edtFilter->setObjectName("edtFilter");
  edtFilter->setToolTip("Type to filter game list.");
  edtFilter->setContextMenuPolicy(Qt::CustomContextMenu);
  label1->setBuddy(edtFilter);
  toolBar1->addWidget(edtFilter);
  toolBar1->addSeparator()->setObjectName("ToolButton3");
  lblGameSize = new QLabel(toolBar1);
  lblGameSize->setObjectName("lblGameSize");
  lblGameSize->setFont(QFont("Arial", 8));
  setTextColour(lblGameSize, kMaroon);
  toolBar1->addWidget(lblGameSize);

  popupMenu1 = new QMenu(this);
  popupMenu1->setObjectName("PopupMenu1");
  gameName1 = popupMenu1->addAction("Game Name");
  gameName1->setObjectName("GameName1");
  comment1 = popupMenu1->addAction("Comment");
  comment1->setObjectName("Comment1");
  // The check marks are flipped by the click handler itself.
  for (QAction* a : {gameName1, comment1}) {
    a->setCheckable(true);
    a->setChecked(true);
  }

  model_ = new GameListModel(&gameRecords, this);
  imageList1 = {cartridgeIcon({QColor(80, 80, 90)}),
                cartridgeIcon({QColor(220, 40, 40), QColor(40, 170, 40), QColor(40, 80, 220)}),
                cartridgeIcon({QColor(200, 30, 30), QColor(240, 200, 0)})};
  model_->setDecorations({QVariant::fromValue(imageList1[0]), QVariant::fromValue(imageList1[1]),
                          QVariant::fromValue(imageList1[2])});

  splitter1 = new QSplitter(Qt::Vertical, pnlClient);
  splitter1->setObjectName("Splitter1");
  splitter1->setHandleWidth(3);
  splitter1->setChildrenCollapsible(false);
  viewStack = new QStackedWidget(splitter1);
  viewStack->setObjectName("viewStack");
  viewStack->setMinimumHeight(24);  // the list gives way first when the window is squeezed

  lviewReport = new GameReportView(viewStack);
  lviewIcons = new GameIconView(viewStack);
  lviewReport->setModel(model_);
  lviewIcons->setModel(model_);
  lviewIcons->setSelectionModel(lviewReport->selectionModel());
  lviewReport->verticalHeader()->hide();
  lviewReport->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lviewReport->verticalHeader()->setDefaultSectionSize(QFontMetrics(QFont("Arial", 8)).height() + 4);
  lviewReport->horizontalHeader()->setSectionsClickable(true);
  lviewReport->horizontalHeader()->setHighlightSections(false);
  lviewReport->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lviewReport->setShowGrid(true);
  lviewReport->setWordWrap(false);
  lviewReport->setSelectionBehavior(QAbstractItemView::SelectRows);
  lviewIcons->setUniformItemSizes(true);
  lviewIcons->setMovement(QListView::Static);
  lviewIcons->setResizeMode(QListView::Adjust);
  lviewIcons->setLayoutMode(QListView::Batched);
  lviewIcons->setBatchSize(1000);
  lviewIcons->setSelectionRectVisible(true);
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(lviewReport), static_cast<QAbstractItemView*>(lviewIcons)}) {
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
    viewStack->addWidget(v);
  }

  pnlGameComment = new QFrame(splitter1);
  pnlGameComment->setObjectName("pnlGameComment");
  static_cast<QFrame*>(pnlGameComment)->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnlGameComment->setMinimumHeight(30);
  auto* comment = new QHBoxLayout(pnlGameComment);
  comment->setContentsMargins(4, 2, 6, 2);  // the box ends 6 pixels short of the panel's edge
  label2 = new QLabel("Comment:", pnlGameComment);
  label2->setObjectName("Label2");
  comment->addWidget(label2);
  comComment = new QComboBox(pnlGameComment);
  comComment->setObjectName("comComment");
  comComment->setEditable(true);
  comComment->setInsertPolicy(QComboBox::NoInsert);
  // Every keystroke is an edit of its own; completing "R" to "Rating 1" would not be.
  comComment->setCompleter(nullptr);
  comComment->addItems({"Rating 1", "Rating 2", "Rating 3", "Rating 4", "Rating 5", "Classic"});
  comComment->setCurrentIndex(-1);
  comComment->lineEdit()->setValidator(new CommentValidator(comComment));
  setBaseColour(comComment, kWhite);
  comment->addWidget(comComment, 1);
  splitter1->addWidget(viewStack);
  splitter1->addWidget(pnlGameComment);
  splitter1->setStretchFactor(0, 1);
  splitter1->setStretchFactor(1, 0);

  pmenuView = new QMenu(this);
  pmenuView->setObjectName("pmenuView");
  viewGroup = new QActionGroup(this);
  viewGroup->setExclusive(true);
  largeIcons1 = pmenuView->addAction("&Large Icons");
  largeIcons1->setObjectName("LargeIcons1");
  smallIcons1 = pmenuView->addAction("&Small Icons");
  smallIcons1->setObjectName("SmallIcons1");
  list1 = pmenuView->addAction("Li&st");
  list1->setObjectName("List1");
  details1 = pmenuView->addAction("&Details");
  details1->setObjectName("Details1");
  for (QAction* a : {largeIcons1, smallIcons1, list1, details1}) {
    a->setCheckable(true);
    viewGroup->addAction(a);
  }

  pmenuGame = new QMenu(this);
  pmenuGame->setObjectName("pmenuGame");
  flashToCartridge1 = pmenuGame->addAction("&Flash to cartridge");
  flashToCartridge1->setObjectName("FlashToCartridge1");
  playInEmulator1 = pmenuGame->addAction("&Play in emulator");
  playInEmulator1->setObjectName("PlayInEmulator1");
  addToMultiGameList1 = pmenuGame->addAction("&Add to multi-game list");
  addToMultiGameList1->setObjectName("AddToMultiGameList1");
  pmenuGame->addSeparator();
  pmenuGame->addActions(pmenuView->actions());

  client->addWidget(pnlTop);
  client->addWidget(splitter1, 1);
  setViewStyle(3);  // report when created; the saved style comes with the settings
}

void GameListPane::connectWidgets() {
  connect(edtFilter, &QLineEdit::textChanged, this, [this] { edtFilterChange(); });
  connect(edtFilter, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popupMenu1->popup(edtFilter->mapToGlobal(at)); });
  connect(gameName1, &QAction::triggered, this, [this] { gameName1Click(gameName1); });
  connect(comment1, &QAction::triggered, this, [this] { gameName1Click(comment1); });
  connect(lviewReport->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { lviewGamesColumnClick(column); });
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(lviewReport), static_cast<QAbstractItemView*>(lviewIcons)})
    connect(v, &QWidget::customContextMenuRequested, this,
            [this, v](const QPoint& at) { popupGameMenu(v, at); });
  QItemSelectionModel* selection = lviewReport->selectionModel();
  connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { lviewGamesChange(); });
  connect(selection, &QItemSelectionModel::currentChanged, this, [this] { lviewGamesChange(); });
  // Only the user's edits and choices apply a comment; text set by the selection does not.
  connect(comComment->lineEdit(), &QLineEdit::textEdited, this, [this] { comCommentChange(); });
  connect(comComment, qOverload<int>(&QComboBox::activated), this, [this] { comCommentChange(); });
  for (QAction* a : {largeIcons1, smallIcons1, list1, details1})
    connect(a, &QAction::triggered, this, [this, a] { largeIcons1Click(a); });
  connect(flashToCartridge1, &QAction::triggered, this, [this] { flashToCartridge1Click(); });
  connect(playInEmulator1, &QAction::triggered, this, [this] { playInEmulator1Click(); });
  connect(addToMultiGameList1, &QAction::triggered, this, [this] { addToMultiGameList1Click(); });
}

void GameListPane::popupGameMenu(QAbstractItemView* view, const QPoint& pos) {
  const bool selected = !selectedRows().empty();
  flashToCartridge1->setEnabled(selected && onDropOnCartridge);
  playInEmulator1->setEnabled(selected && onDropOnEmulator);
  addToMultiGameList1->setEnabled(selected && multiBuild);
  pmenuGame->popup(view->viewport()->mapToGlobal(pos));
}

void GameListPane::flashToCartridge1Click() {
  if (onDropOnCartridge) onDropOnCartridge(lviewGames);
}

void GameListPane::playInEmulator1Click() {
  if (onDropOnEmulator) onDropOnEmulator(lviewGames);
}

void GameListPane::addToMultiGameList1Click() { lviewGamesDblClick(); }

bool GameListPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lviewReport->viewport() || watched == lviewIcons->viewport()) {
    // The list's click and double click: anywhere in the list, on an item or not.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      QTimer::singleShot(0, this, [this] { lviewGamesClick(); });
    } else if (event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      QTimer::singleShot(0, this, [this] { lviewGamesDblClick(); });
    }
  }
  return Pane::eventFilter(watched, event);
}

void GameListPane::formShow() {
  updateSelectionSummary();
  for (QAction* a : toolBar1->actions())
    if (QWidget* w = toolBar1->widgetForAction(a)) w->setFixedHeight(20);
}

void GameListPane::setupColumns() {
  addColumn("Game Name", 150);
  addColumn("File Name", 80);
  addColumn("File Size", 60);
  addColumn("Color", 40);
  addColumn("SGB", 35);
  addColumn("Jap.", 35);
  addColumn("First Read", 120);
  addColumn("Game Size", 80);
  addColumn("Comment", 200);
  columnTypes = "SSNSSSDNS";
}

void GameListPane::addColumn(const QString& caption, int width) {
  if (!model_->addColumn(caption, width)) throw QuelmixError("Lsit create fialed.");
  lviewReport->horizontalHeader()->resizeSection(model_->columnCount() - 1, width);
}

void GameListPane::readDirectory(const QString& directory) {
  // The read under way fills the list; a second one would take the cache from under it.
  if (reading_) return;
  reading_ = true;
  QPointer<GameListPane> alive(this);
  auto wait = PleaseWaitDialog::showForRead();
  statusMessage(clMsgProgress, "Reading Directory...");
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
  cachedCount = read.cachedCount;
  newCount = read.newCount;
  fillList();
  currentDirectory = directory;
  statusMessage(clMsgProgress, readCountsText(cachedCount, newCount));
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
  // Every item of the icon styles gets the same cell: as wide as the widest name shown needs,
  // never narrower than the designed cell, so that no name is cut.
  if (viewStyle_ > 2) return;
  const QFontMetrics metrics(lviewIcons->font());
  int widest = 0;
  for (int row = 0; row < model_->rowCount(); ++row)
    widest = std::max(widest, metrics.horizontalAdvance(model_->index(row, 0).data().toString()));
  constexpr int kPadding = 12;  // the item's margins on both sides and the focus frame
  if (viewStyle_ == 0)
    lviewIcons->setGridSize(QSize(std::max(96, widest + kPadding), 32 + 2 * metrics.height() + 8));
  else
    lviewIcons->setGridSize(QSize(std::max(160, 16 + widest + 2 * kPadding), metrics.height() + 4));
}

void GameListPane::fillList() {
  model_->showRows(filterGames(gameRecords, edtFilter->text(), gameName1->isChecked(), comment1->isChecked()));
  fitIconGrid();
  if (model_->rowCount() == 1) {
    const QModelIndex only = model_->index(0, 0);
    lviewReport->selectionModel()->setCurrentIndex(only, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  lviewGamesChange();
}

std::vector<int> GameListPane::selectedRows() const {
  const int count = model_->rowCount();
  std::vector<char> marked(static_cast<size_t>(count), 0);
  for (const QItemSelectionRange& range : lviewReport->selectionModel()->selection())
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
  lblGameSize->setText(QString::number(rows.size()) + " roms selected of " + QString::number(model_->rowCount()) +
                       ". Size: " + QString::number(size) + "K");
}

void GameListPane::edtFilterChange() { fillList(); }

void GameListPane::gameName1Click(QAction*) {
  // The item's check mark has flipped with the click (a checkable action); the filter follows.
  fillList();
}

void GameListPane::lviewGamesColumnClick(int column) {
  if (column == sortColumn)
    sortDescending = !sortDescending;
  else
    sortDescending = false;
  sortColumn = column;
  const QChar type = column >= 0 && column < columnTypes.size() ? columnTypes[column] : QChar('N');
  model_->sortRows(column, type, sortDescending);
}

void GameListPane::lviewGamesClick() { updateSelectionSummary(); }

void GameListPane::showComment(const QString& text) {
  // Text put into the box by the selection is no edit: it reaches no record.
  comComment->setEditText(text);
}

void GameListPane::lviewGamesChange() {
  const std::vector<int> rows = selectedRows();
  showComment(rows.size() == 1 ? model_->game(rows.front()).record.comment : QString());
}

void GameListPane::comCommentChange() {
  guardedUi(this, [this] {
    for (int row : selectedRows()) applyComment(row);
  });
  model_->recordsChanged(kFieldComment);
  if (gameCache.changed()) saveCacheSoon();
}

void GameListPane::applyComment(int row) {
  const QString text = comComment->currentText();
  ListedGame& game = gameRecords[static_cast<size_t>(model_->recordIndex(row))];
  // The cache knows the game by its name on disk: two names that read the same stay apart.
  gameCache.setItem(game.diskName, kFieldComment, text);
  game.record.comment = text;
}

void GameListPane::largeIcons1Click(QAction* item) {
  item->setChecked(true);
  if (largeIcons1->isChecked()) setViewStyle(0);
  if (smallIcons1->isChecked()) setViewStyle(1);
  if (list1->isChecked()) setViewStyle(2);
  if (details1->isChecked()) setViewStyle(3);
}

void GameListPane::setViewStyle(int style) {
  QAction* items[] = {largeIcons1, smallIcons1, list1, details1};
  if (style < 0 || style > 3) {
    // Not a style the program writes: no item checked, the view stays as it is.
    if (QAction* checked = viewGroup->checkedAction()) checked->setChecked(false);
    return;
  }
  viewStyle_ = style;
  items[style]->setChecked(true);
  QAbstractItemView* now = style == 3 ? static_cast<QAbstractItemView*>(lviewReport) : lviewIcons;
  QAbstractItemView* other = style == 3 ? static_cast<QAbstractItemView*>(lviewIcons) : lviewReport;
  if (style == 0) {
    lviewIcons->setViewMode(QListView::IconMode);
    lviewIcons->setFlow(QListView::LeftToRight);
    lviewIcons->setIconSize(QSize(32, 32));
    lviewIcons->setWordWrap(true);
  } else if (style == 1 || style == 2) {
    lviewIcons->setViewMode(QListView::ListMode);
    lviewIcons->setFlow(style == 1 ? QListView::LeftToRight : QListView::TopToBottom);
    lviewIcons->setIconSize(QSize(16, 16));
    lviewIcons->setWordWrap(false);
  }
  fitIconGrid();
  lviewIcons->setWrapping(true);
  lviewIcons->setMovement(QListView::Static);
  // Whichever view is shown is the list: it carries the name the drop targets and tests look for.
  other->setObjectName("lviewGamesHidden");
  now->setObjectName("lviewGames");
  const QModelIndex current = lviewReport->selectionModel()->currentIndex();
  viewStack->setCurrentWidget(now);
  lviewGames = now;
  if (current.isValid()) now->scrollTo(current);
}

void GameListPane::lviewGamesDblClick() {
  if (!multiBuild) return;
  guardedUi(this, [this] { multiBuild->pnlClientDragDrop(this, lviewGames); });
}

void GameListPane::saveSettings(SettingsFile& settings) { settings.writeInteger("GAMELIST", "VIEWSTYLE", viewStyle_); }

void GameListPane::loadSettings(SettingsFile& settings) { setViewStyle(settings.readInteger("GAMELIST", "VIEWSTYLE", 3)); }

bool GameListPane::isGameView(const QObject* view) const { return view && (view == lviewReport || view == lviewIcons); }

std::vector<DraggedGame> GameListPane::selectedGames() const {
  std::vector<DraggedGame> games;
  for (int row : selectedRows()) {
    const ListedGame& g = model_->game(row);
    games.push_back(DraggedGame{g.record.gameName, imageIndexOf(g.record),
                                g.record.gameSize, g.record.fileName,
                                joinPath(currentDirectory, g.diskName), g.record.fileSize});
  }
  return games;
}

}  // namespace quelmix
